/*
 * Supplies the default behaviour of a sound effect, for types to override where they support more.
 * The hooks for copying, parameters, presets and the editor log that nothing is implemented and
 * leave their arguments unchanged. The bypass flag is the one setting saved and loaded here, as a
 * single bool chunk. LSoundProcessBase is the source side: it takes its format from the input it
 * wraps and carries that input's failure on.
 */
#include "kitbase/snd/lsoundprocess.h"

#include "kitbase/gen/lstringprimitives.h"

// A null text is copied as an empty one; out must have room for LSTR characters.
void LSoundProcessParameter::tstrlcpyParameter(char* out, const char* in) { tstrlcpy(out, in ? in : "", LSTR); }

char* LSoundProcess::GetName(char* out)
{
    tstrlcpy(out, "Efecto sin nombre", LSTR);
    return out;
}

// The result is null unless a type overrides this, so a caller has to check it before use.
LSoundProcess* LSoundProcess::GetNewCopy() const
{
    LDebug::Log("LSoundProcess::GetNewCopy - virtual GetNewCopy() not implemented for this type! Returning nullptr...", true);
    return nullptr;
}

void LSoundProcess::SetParameterByIndex(int, void*)
{
    LDebug::Log("LSoundProcess::SetParameterByIndex -  virtual SetParameterByIndex() not implemented for this type.", true);
}

void LSoundProcess::GetParameterByIndex(int, LSoundProcessParameter*)
{
    LDebug::Log("LSoundProcess::GetParameterByIndex -  virtual GetParameterByIndex() not implemented for this type.", true);
}

void LSoundProcess::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    if (writer.IsValid())
        writer.WriteBool(LSOUNDPROCESS_CHUNK_BYPASS, bBypass);
}

void LSoundProcess::LoadFromSDF(LSDFReader<LInputStreamFile>&, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        if (it->GetID() == LSOUNDPROCESS_CHUNK_BYPASS)
            it->ReadBool(bBypass); // reports a chunk of another type and leaves bBypass
        // Passes over whatever ReadBool did not take, including a bypass chunk of the wrong type,
        // before the iterator moves on.
        if (it->GetType() != LSDF_CHUNKTYPE_BOOL || it->GetID() != LSOUNDPROCESS_CHUNK_BYPASS)
            it->Skip();
    }
}

void LSoundProcess::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>&)
{
    LDebug::Log("LSoundProcess::LoadFromSDF -  virtual LoadFromSDF() not implemented for this type.", true);
}

void LSoundProcess::OpenEditor(LEmbeddedWindow&)
{
    LDebug::Log("LSoundProcess::OpenEditor - This effect does not provide its own GUI.", true);
}

void LSoundProcess::CloseEditor() { LDebug::Log("LSoundProcess::CloseEditor -- not implemented", false); }

void LSoundProcess::GetEditorSize(int&, int&)
{
    LDebug::Log("LSoundProcess::GetEditorSize - This effect does not provide its own GUI.", true);
}

void LSoundProcess::GetPresetsName(int, char*) { LDebug::Log("LSoundProcess::GetPresetsName --Not overrided by subclass.", true); }

void LSoundProcess::SetPreset(int) { LDebug::Log("LSoundProcess::SetPreset --Not overrided by subclass.", true); }

void LSoundProcess::SetPresetData(void*)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "This function is not implemented by this effect.");
}

LSoundProcessBase::LSoundProcessBase(LSoundSource& input)
    : LSoundSourceBase(input.GetSampleRate(), input.GetChannels(), input.GetPeak()), sInput(input)
{
    // This runs after the base constructor and replaces a format error set there for a bad rate or
    // channel count.
    if (input.GetErrorCode() != 0)
        ErrorCode = LSOUNDSOURCE_ERROR_INNER;
}
