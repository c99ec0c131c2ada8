#pragma once
// The copy job: reads a whole source into a sink as a long job (progress, stop), converting to
// the sink's rate and channels, limiting peaks to 16-bit full scale and optionally fading in from
// a second source.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"

class LPRSourceToSink {
public:
    const char* szStatus = "Procesando audio";
    LSoundSource lssSource;
    LSoundSink lsnkSink;
    LSoundSource lssCrossFade;
    bool bCrossFade = false;

    ~LPRSourceToSink()
    {
        lssCrossFade.Close();
        lsnkSink.Close();
        lssSource.Close();
    }
};

lprresult_t Process(LProcessInterface& p, LPRSourceToSink& job);
