/*
 * Gives the host a GUI object it can drive through a plain record and one dispatcher function. The
 * constructor puts the object's own address and the static entry into the record. The entry finds
 * the object again from that record, and dispatch turns each opcode into a call of one virtual
 * method. The base methods are empty, so a derived class overrides only the operations it needs.
 * Close ends the object's life, and the embedded record goes with it.
 */
#include "SEGUI_base.h"

#include <cstring>

SEGUI_base::SEGUI_base(SEHostCallback callback, intptr_t hostValue) : m_hostCallback(callback) {
    std::memset(&m_guiRecord, 0, sizeof m_guiRecord);
    m_guiRecord.magic = SE_GUI_MAGIC;
    m_guiRecord.version = 1;
    m_guiRecord.dispatcher = &SEGUI_base::dispatcherEntry;
    m_guiRecord.hostValue = hostValue;
    // Stored as SEGUI_base*, the type dispatcherEntry must cast back to.
    m_guiRecord.object = this;
}

SEGUI_base::~SEGUI_base() = default;
GuiModule::~GuiModule() = default;

// The dispatcher entry receives the GUI record in the record argument.
intptr_t SE_CALL SEGUI_base::dispatcherEntry(SEHostRecord* record, int32_t opcode, intptr_t index,
                                             intptr_t value, void* ptr, float opt) {
    // The signature is shared with audio objects, but the layouts differ: on 32-bit, offset 12 is
    // object there and hostValue here.
    auto* gui = reinterpret_cast<SEGuiHostRecord*>(record);
    return static_cast<SEGUI_base*>(gui->object)->dispatch(opcode, index, value, ptr, opt);
}

intptr_t SEGUI_base::dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    uint32_t optWord;
    // Copies the bits without converting the number: 1.0f arrives as 0x3F800000, not 1.
    std::memcpy(&optWord, &opt, sizeof optWord);
    const SEGuiPosition position{static_cast<int32_t>(index), static_cast<int32_t>(value)};
    switch (opcode) {
        case GO_OPEN: guiOpen(index == 1); return 0;
        case GO_CLOSE:
            guiClose();
            // No member may be touched after this, so the answer is a constant.
            delete this;
            return 1;
        case GO_OPCODE2: onGuiOpcode2(static_cast<int32_t>(index), ptr); return 0;
        case GO_OPCODE3: onGuiOpcode3(ptr, optWord, position); return 0;
        case GO_OPCODE4: onGuiOpcode4(ptr, optWord, position); return 0;
        case GO_OPCODE5: onGuiOpcode5(ptr, optWord, position); return 0;
        case GO_OPCODE6: onGuiOpcode6(static_cast<int32_t>(value), static_cast<int32_t>(index), ptr); return 0;
        case GO_OPCODE7: {
            // Lives on the stack; an override that needs it later must copy it.
            SEGuiPair pair{static_cast<int32_t>(index), this};
            onGuiOpcode7(&pair);
            return 0;
        }
        case GO_OPCODE8: onGuiOpcode8(ptr); return 0;
        case GO_OPCODE9: onGuiOpcode9(ptr); return 0;
        case GO_OPCODE10: return onGuiOpcode10() ? 1 : 0;
        case GO_OPCODE11: onGuiOpcode11(static_cast<int32_t>(index)); return 0;
        case GO_OPCODE12: onGuiOpcode12(static_cast<int32_t>(index)); return 0;
        default: return 0;
    }
}

void SEGUI_base::guiOpen(bool) {}
void SEGUI_base::guiClose() {}
void SEGUI_base::onGuiOpcode2(int32_t, void*) {}
void SEGUI_base::onGuiOpcode3(void*, uint32_t, SEGuiPosition) {}
void SEGUI_base::onGuiOpcode4(void*, uint32_t, SEGuiPosition) {}
void SEGUI_base::onGuiOpcode5(void*, uint32_t, SEGuiPosition) {}
void SEGUI_base::onGuiOpcode8(void*) {}
void SEGUI_base::onGuiOpcode9(void*) {}
bool SEGUI_base::onGuiOpcode10() { return false; }
void SEGUI_base::onGuiOpcode11(int32_t) {}
void SEGUI_base::onGuiOpcode12(int32_t) {}
void SEGUI_base::onGuiOpcode6(int32_t, int32_t, void*) {}
void SEGUI_base::onGuiOpcode7(SEGuiPair*) {}
