// The two exports and the load entry, written once for every deliverable.
#include "SEPlugin.h"

SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleInfo* info) {
    if (index != 0 || info == nullptr) return 0;
    info->interfaceNumber = SE_INTERFACE_NUMBER;
    info->name = seModuleTexts.name;
    info->id = seModuleTexts.id;
    info->about = seModuleTexts.about;
    return 1;
}

SE_EXPORT void* SE_CALL makeModule(int32_t index, int32_t type, SEHostCallback callback, intptr_t hostValue) {
    if (index != 0) return nullptr;
    if (type == SE_TYPE_AUDIO) return seCreateAudioObject(callback, hostValue);
    if (type == SE_TYPE_GUI) {
        GuiModule* gui = new (std::nothrow) GuiModule(callback, hostValue);
        return gui != nullptr ? gui->guiRecord() : nullptr;
    }
    return nullptr;
}

#if defined(_WIN32)
#include <windows.h>
// Accepts every load, unload and thread notification; the library needs no initialisation.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
