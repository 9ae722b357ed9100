// The GUI-side object the host may create next to an audio object. It is inert: every GUI
// operation does nothing, and the host callback is kept but never called.
#pragma once

#include "SEInterface.h"

// A two-word value passed by value to GUI operations: first word index, second word value.
struct SEGuiPosition {
    int32_t index;
    int32_t value;
};

// The temporary record GUI opcode 7 passes: index and the address of the GUI object.
struct SEGuiPair {
    int32_t index;
    void* object;
};

class SEGUI_base {
public:
    SEGUI_base(SEHostCallback callback, intptr_t hostValue);

    // Virtual operations, in slot order.
    virtual ~SEGUI_base();                                                           // 0
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                              float opt);                                            // 1
    virtual void guiOpen(bool flag);                                                 // 2
    virtual void guiClose();                                                         // 3
    virtual void onGuiOpcode2(int32_t index, void* ptr);                             // 4
    virtual void onGuiOpcode3(void* ptr, uint32_t optWord, SEGuiPosition position);  // 5
    virtual void onGuiOpcode4(void* ptr, uint32_t optWord, SEGuiPosition position);  // 6
    virtual void onGuiOpcode5(void* ptr, uint32_t optWord, SEGuiPosition position);  // 7
    virtual void onGuiOpcode8(void* ptr);                                            // 8
    virtual void onGuiOpcode9(void* ptr);                                            // 9
    virtual bool onGuiOpcode10();                                                    // 10
    virtual void onGuiOpcode11(int32_t index);                                       // 11
    virtual void onGuiOpcode12(int32_t index);                                       // 12
    virtual void onGuiOpcode6(int32_t value, int32_t index, void* ptr);              // 13
    virtual void onGuiOpcode7(SEGuiPair* pair);                                      // 14

    SEGuiHostRecord* guiRecord() { return &m_guiRecord; }

    static intptr_t SE_CALL dispatcherEntry(SEHostRecord* record, int32_t opcode, intptr_t index,
                                            intptr_t value, void* ptr, float opt);

protected:
    SEHostCallback m_hostCallback;
    SEGuiHostRecord m_guiRecord;

private:
    SEGUI_base(const SEGUI_base&) = delete;
    SEGUI_base& operator=(const SEGUI_base&) = delete;
};

// Every deliverable's GUI object: the base behaviour, nothing added.
class GuiModule : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    ~GuiModule() override;
};
