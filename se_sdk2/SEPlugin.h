// What a deliverable supplies to the exports: its Module class, description texts and magic word.
//
//   SE_DECLARE_PLUGIN(Module, "name", "id", aboutText, 0x12345678)
//
// expands, once per plug-in, to the hooks that SEExports.cpp calls.
#pragma once

#include <new>

#include "SEGUI_base.h"
#include "SEModule_base.h"

struct SEModuleTexts {
    const char* name;
    const char* id;
    const char* about;
};

// Defined by SE_DECLARE_PLUGIN in the deliverable.
// library -> framework, any time: the texts getModuleProperties hands out (static, never freed).
extern const SEModuleTexts seModuleTexts;
// library -> framework, per instance, may allocate (makeModule type 1): a new Module, without
// exceptions; its record, or null when out of memory.
SEHostRecord* seCreateAudioObject(SEHostCallback callback, intptr_t hostValue);

#define SE_DECLARE_PLUGIN(ModuleClass, nameText, idText, aboutText, magicWord)               \
    const uint32_t seModuleMagic = (magicWord);                                              \
    const SEModuleTexts seModuleTexts = {(nameText), (idText), (aboutText)};                 \
    SEHostRecord* seCreateAudioObject(SEHostCallback callback, intptr_t hostValue) {         \
        ModuleClass* module = new (std::nothrow) ModuleClass(callback, hostValue);           \
        return module != nullptr ? module->hostRecord() : nullptr;                           \
    }
