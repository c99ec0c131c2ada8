#pragma once
// Levels in whole decibels held in a signed byte (-127 and -128 are silence, 127 the top), the
// decibel tables they convert through, and the per-channel level record that meters receive.

#include <cstdint>

#include "kitbase/snd/lsamples.h"

// Q24 amplitude and power of every decibel value d = -128..127, indexed by d + 128.
struct LdBTables {
    int32_t amplitude[256];
    int32_t power[256];
};

template <class T>
class LdB;

template <>
class LdB<signed char> {
public:
    static constexpr signed char Silence = -127;

    LdB() = default;
    constexpr explicit LdB(signed char d) : db(d) {}

    signed char Get() const { return db; }
    bool IsSilence() const { return db <= Silence; }
    bool operator==(const LdB& other) const { return db == other.db; }

    // Built on first use from any thread.
    static const LdBTables& GetTable();

    // From a linear Q24 amplitude (16,777,216 is 0 dB); 0 and below are silence.
    static LdB FromLinear(int32_t amplitude);
    // From a mean square as GetBufferMeanSquare gives it; 8,388,626 is 0 dB.
    static LdB FromMeanSquare(uint32_t meanSquare);
    // To a linear Q24 amplitude and power, through the tables.
    int32_t ToLinear() const { return GetTable().amplitude[db + 128]; }
    int32_t ToPower() const { return GetTable().power[db + 128]; }

private:
    signed char db = Silence;
};

// Fractional decibels, for the self tests.
template <>
class LdB<float> {
public:
    LdB() = default;
    constexpr explicit LdB(float d) : db(d) {}
    float Get() const { return db; }

private:
    float db = -127.0f;
};
typedef LdB<float> LDBFloat;

// A channel count and one level per channel.
template <class DB>
class LDBMultiChannel {
public:
    LDBMultiChannel() = default;
    explicit LDBMultiChannel(chancount_t channels) : nChans(channels) {}

    chancount_t GetChannels() const { return nChans; }
    void SetChannels(chancount_t channels) { nChans = channels; }

    DB& operator[](chancount_t chan)
    {
        LASSERT(chan < nChans, "LDBMultiChannel::operator[]");
        return db[chan];
    }
    const DB& operator[](chancount_t chan) const
    {
        LASSERT(chan < nChans, "LDBMultiChannel::operator[]");
        return db[chan];
    }
    DB GetChannelDB(chancount_t chan) const
    {
        LASSERT(chan < nChans, "LDBMultiChannel::GetChannelDB");
        return db[chan];
    }

private:
    chancount_t nChans = 0;
    DB db[256];
};
typedef LDBMultiChannel<LdB<signed char>> LDBMC;
