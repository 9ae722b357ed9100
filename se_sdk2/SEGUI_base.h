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
    // host -> library (makeModule type 2), may allocate: fills the record.
    SEGUI_base(SEHostCallback callback, intptr_t hostValue);

    // Virtual operations, in slot order: a host reaches them by slot, so none moves. The host
    // calls them through the GUI dispatcher when it chooses (GO_ opcodes in SEInterface.h); what
    // it means by slots 4 to 14 is its own, and every one does nothing here (10 answers false).

    // 0. host -> GUI, close (GO_CLOSE): the object deletes itself.
    virtual ~SEGUI_base();
    // 1. host -> GUI, any time (dispatcher): routes one GO_ opcode.
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt);
    // 2. host -> GUI, any time (GO_OPEN): flag is index == 1.
    virtual void guiOpen(bool flag);
    // 3. host -> GUI, close (GO_CLOSE), before deletion.
    virtual void guiClose();
    // 4. host -> GUI, any time (GO_OPCODE2).
    virtual void onGuiOpcode2(int32_t index, void* ptr);
    // 5. host -> GUI, any time (GO_OPCODE3): opt as its raw word, position {index, value}.
    virtual void onGuiOpcode3(void* ptr, uint32_t optWord, SEGuiPosition position);
    // 6. host -> GUI, any time (GO_OPCODE4): as slot 5.
    virtual void onGuiOpcode4(void* ptr, uint32_t optWord, SEGuiPosition position);
    // 7. host -> GUI, any time (GO_OPCODE5): as slot 5.
    virtual void onGuiOpcode5(void* ptr, uint32_t optWord, SEGuiPosition position);
    // 8. host -> GUI, any time (GO_OPCODE8).
    virtual void onGuiOpcode8(void* ptr);
    // 9. host -> GUI, any time (GO_OPCODE9).
    virtual void onGuiOpcode9(void* ptr);
    // 10. host -> GUI, any time (GO_OPCODE10): answered as 0 or 1.
    virtual bool onGuiOpcode10();
    // 11. host -> GUI, any time (GO_OPCODE11).
    virtual void onGuiOpcode11(int32_t index);
    // 12. host -> GUI, any time (GO_OPCODE12).
    virtual void onGuiOpcode12(int32_t index);
    // 13. host -> GUI, any time (GO_OPCODE6): note the order, value before index.
    virtual void onGuiOpcode6(int32_t value, int32_t index, void* ptr);
    // 14. host -> GUI, any time (GO_OPCODE7): pair is a temporary {index, this object}.
    virtual void onGuiOpcode7(SEGuiPair* pair);

    // library -> framework, any time: the record makeModule returns.
    SEGuiHostRecord* guiRecord() { return &m_guiRecord; }

    // host -> GUI, any time: the record's dispatcher; forwards to dispatch.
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
