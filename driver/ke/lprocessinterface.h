#pragma once
// The driver's process interface: long operations ask it whether they should stop.

namespace kvad {

enum LProcessResult { LPROCESS_COMPLETE = 0, LPROCESS_STOPPED = 1, LPROCESS_FAILED = 2 };

class LProcessInterface {
public:
    virtual ~LProcessInterface() = default;
    virtual bool IsToStop() = 0;
    virtual void SetError(const char*) {}
    virtual void SetStatus(const char*, int) {}
    virtual void SetProgress(double) {}
    virtual void SetProgressIndeterminateOn() {}
    virtual void SetProgressIndeterminateOff() {}
    void SetErrorF(const char*, ...) {}
    void SetStatusF(int, const char*, ...) {}
};

// Never asks to stop.
class LProcessInterfaceVoid : public LProcessInterface {
public:
    bool IsToStop() override { return false; }
    // Sleeps ms milliseconds; false.
    virtual bool ProcessWait(unsigned int ms);
};

} // namespace kvad
