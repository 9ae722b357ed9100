#include "Ttl.h"

#include <cstdio>
#include <cstring>

namespace se_lv2 {

namespace {

const char* kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

const char* kVoltUnit = "urn:se-modules:unit:volt";

// Length of the UTF-8 sequence at text[i], 0 when the bytes there are not one.
size_t utf8Length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return 0;
    return n;
}

// A decimal Turtle number for a float, exact when read back as a float.
std::string number(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    else if (s.find('e') != std::string::npos && s.find('.') == std::string::npos) s.insert(s.find('e'), ".0");
    return s;
}

std::string uriRef(const std::string& uri) { return "<" + uri + ">"; }

void controlRange(std::string& out, const Port& port, bool integer) {
    if (integer) {
        out += "        lv2:default " + std::to_string(static_cast<long>(port.defaultValue)) + " ;\n";
        out += "        lv2:minimum " + std::to_string(static_cast<long>(port.minimum)) + " ;\n";
        out += "        lv2:maximum " + std::to_string(static_cast<long>(port.maximum)) + " ;\n";
    } else {
        out += "        lv2:default " + number(port.defaultValue) + " ;\n";
        out += "        lv2:minimum " + number(port.minimum) + " ;\n";
        out += "        lv2:maximum " + number(port.maximum) + " ;\n";
    }
}

void portTtl(std::string& out, const Port& port) {
    const char* direction = port.input ? "lv2:InputPort" : "lv2:OutputPort";
    const char* type = port.kind == PortKind::Audio ? "lv2:AudioPort" : port.kind == PortKind::CV ? "lv2:CVPort" : "lv2:ControlPort";
    out += "        a " + std::string(direction) + " , " + type + " ;\n";
    out += "        lv2:index " + std::to_string(port.pin) + " ;\n";
    out += "        lv2:symbol " + ttlString(port.symbol) + " ;\n";
    out += "        lv2:name " + ttlString(port.name);
    switch (port.kind) {
        case PortKind::Audio: break;
        case PortKind::CV: out += " ;\n        lv2:portProperty lv2:connectionOptional"; break;
        case PortKind::Control:
            out += " ;\n";
            controlRange(out, port, false);
            out += "        units:unit " + (port.unit == Port::Unit::Hz ? std::string("units:hz") : uriRef(kVoltUnit));
            break;
        case PortKind::Enumeration:
            out += " ;\n";
            controlRange(out, port, true);
            out += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
            out += "        lv2:scalePoint";
            for (size_t k = 0; k < port.points.size(); ++k) {
                out += k == 0 ? " [\n" : " , [\n";
                out += "            rdfs:label " + ttlString(port.points[k].label) + " ;\n";
                out += "            rdf:value " + std::to_string(port.points[k].index) + "\n        ]";
            }
            break;
    }
    out += "\n";
}

}  // namespace

std::string ttlString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            default: break;
        }
        const size_t n = utf8Length(text, i);
        const unsigned char byte = static_cast<unsigned char>(c);
        if (n == 0 || (n == 1 && byte < 0x20)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out + "\"";
}

std::string manifestTtl(const sehost::ModuleInfo& info, const std::string& binaryFile, const std::string& pluginTtlFile) {
    std::string out = "# Generated from the module's own description; do not edit.\n";
    out += "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    out += "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
    out += uriRef(pluginUri(info)) + "\n";
    out += "    a lv2:Plugin ;\n";
    out += "    lv2:binary <" + binaryFile + "> ;\n";
    out += "    rdfs:seeAlso <" + pluginTtlFile + "> .\n";
    return out;
}

std::string pluginTtl(const sehost::ModuleInfo& info, const PortMap& map) {
    std::string out = "# Generated from the module's own description; do not edit.\n";
    out += kPrefixes;
    out += "\n";
    bool volts = false;
    for (const Port& p : map.ports) volts = volts || (p.kind == PortKind::Control && p.unit == Port::Unit::Volt);
    if (volts) {
        out += uriRef(kVoltUnit) + "\n";
        out += "    a units:Unit ;\n";
        out += "    rdfs:label \"volt\" ;\n";
        out += "    units:symbol \"V\" ;\n";
        out += "    units:render \"%f V\" .\n\n";
    }
    out += uriRef(pluginUri(info)) + "\n";
    out += "    a lv2:Plugin ;\n";
    out += "    doap:name " + ttlString(info.name) + " ;\n";
    if (!info.about.empty()) out += "    rdfs:comment " + ttlString(info.about) + " ;\n";
    out += "    lv2:optionalFeature lv2:hardRTCapable , opts:options , urid:map ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength";
    for (size_t i = 0; i < map.ports.size(); ++i) {
        out += i == 0 ? " ;\n    lv2:port [\n" : "    ] , [\n";
        portTtl(out, map.ports[i]);
    }
    out += map.ports.empty() ? " .\n" : "    ] .\n";
    return out;
}

}  // namespace se_lv2
