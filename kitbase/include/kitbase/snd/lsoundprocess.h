#pragma once
// Sound processes: the settings object of one effect or conversion (name, parameters, presets,
// saved form), whose OpenSource wraps a source in a decorator that applies the effect while it is
// read. Decorators derive from LSoundProcessBase, which holds the inner source and passes
// position, seeking, streaming and control messages through to it.
//
// Every source a process opens keeps a copy of the settings it needs, so a process may change or
// go while its sources play.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/snd/lsoundtime.h"
#include "kitbase/unix/lreadfilebuffered.h"

class LEmbeddedWindow;

typedef int32_t LSoundProcessParameterType;
enum : LSoundProcessParameterType {
    LSOUNDPROCESSPARAMETER_DOUBLE = 3,
    LSOUNDPROCESSPARAMETER_DB = 4,
    LSOUNDPROCESSPARAMETER_TIME = 7,
};

// The chunk of a process's saved form that holds bBypass, and the chunk that wraps the saved
// form of a process with settings of its own.
#define LSOUNDPROCESS_CHUNK_BYPASS 0x2000
#define LSOUNDPROCESS_CHUNK_PROCESS 0x1000

// The description of one parameter, for a user interface that lists and edits any process.
class LSoundProcessParameter {
public:
    LSoundProcessParameterType type = 0;
    char name[LSTR] = "";
    char unit[LSTR] = "";
    int32_t valueSize = 0;
    LArray<uint8_t> minimum;
    LArray<uint8_t> maximum;
    LArray<uint8_t> current;
    bool bInitialised = false;

    template <class V>
    void Init(LSoundProcessParameterType kind, V min, V max, const char* parameterName, const char* parameterUnit)
    {
        type = kind;
        valueSize = (int32_t)sizeof(V);
        minimum.SetArraySize(sizeof(V));
        maximum.SetArraySize(sizeof(V));
        current.SetArraySize(sizeof(V));
        memcpy(minimum.p, &min, sizeof(V));
        memcpy(maximum.p, &max, sizeof(V));
        tstrlcpyParameter(name, parameterName);
        tstrlcpyParameter(unit, parameterUnit);
        bInitialised = true;
    }
    template <class V>
    void SetCurrent(V value)
    {
        LASSERT(bInitialised && valueSize == (int32_t)sizeof(V), "LSoundProcessParameter::SetCurrent");
        if (bInitialised && valueSize == (int32_t)sizeof(V))
            memcpy(current.p, &value, sizeof(V));
    }
    template <class V>
    V Get(const LArray<uint8_t>& buffer) const
    {
        V v{};
        if (bInitialised && valueSize == (int32_t)sizeof(V))
            memcpy(&v, buffer.p, sizeof(V));
        return v;
    }

private:
    static void tstrlcpyParameter(char* out, const char* in);
};

class LSoundProcess : public LListable {
public:
    bool bBypass = false;

    LSoundProcess() = default;
    virtual ~LSoundProcess() = default;

    virtual LSoundSource OpenSource(LSoundSource& input) = 0;
    virtual char* GetName(char* out);
    virtual int GetSoundProcessType() const { return 0; }
    virtual LSoundProcess* GetNewCopy() const;
    virtual bool IsValid() const { return true; }
    virtual int GetNumParameters() { return 0; }
    virtual void SetParameterByIndex(int index, void* value);
    virtual void GetParameterByIndex(int index, LSoundProcessParameter* parameter);
    virtual void SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
    virtual void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it);
    virtual void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it);
    virtual int GetEditorType() { return 1; }
    virtual bool IsExternalGUI() { return false; }
    virtual void OpenEditor(LEmbeddedWindow& window);
    virtual void CloseEditor();
    virtual void GetEditorSize(int& width, int& height);
    virtual int GetNumPresets() { return 0; }
    virtual void GetPresetsName(int index, char* out);
    virtual void SetPreset(int index);
    virtual void SetPresetData(void* data);
    virtual int GetIndexInPreset() { return -1; }
};

// A decorator: a source over an inner source, with the inner source's format.
class LSoundProcessBase : public LSoundSourceBase {
public:
    explicit LSoundProcessBase(LSoundSource& input);

    sampleposition_t GetPositionSample() const override { return sInput.GetPositionSample(); }
    sampleposition_t GetEndSample() const override { return sInput.GetEndSample(); }
    void Seek(sampleposition_t position) override { sInput.Seek(position); }
    bool ControlMessage(int message, intptr_t* data) override { return sInput.ControlMessage(message, data); }
    bool IsStreaming() const override { return sInput.IsStreaming(); }
    void WaitForStreamingData(int32_t milliseconds) override { sInput.WaitForStreamingData(milliseconds); }

protected:
    LSoundSource sInput;
};
