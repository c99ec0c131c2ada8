#include "kitbase/mac/linternetconfig.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "platform/coreservices/internetconfig.h"

namespace {

// The program's signature, under which it opens the preferences.
constexpr uint32_t kProgramSignature = 0x3F3F3F3F; // '????'
// What a preference is read into.
constexpr long kValueBufferBytes = 255;

std::string KeyText(const unsigned char* key)
{
    return key ? std::string(reinterpret_cast<const char*>(key + 1), key[0]) : std::string();
}

} // namespace

void LInternetConfig::Open()
{
    Close();
    cs::ICInstance started = nullptr;
    int status = cs::ICStart(started, kProgramSignature);
    if (status != cs::kICNoErr) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ICStart FAILED %d", status);
        return;
    }
    long seed = 0;
    status = cs::ICGetSeed(started, seed);
    std::string name;
    int nameStatus = cs::ICGetConfigName(started, name);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "seed %ld (%d), configuration \"%s\" (%d)", seed, status,
                               name.c_str(), nameStatus);
    status = cs::ICBegin(started, cs::kICReadOnlyPerm);
    if (status != cs::kICNoErr) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ICBegin FAILED %d", status);
        cs::ICStop(started);
        return;
    }
    instance = started;
}

void LInternetConfig::Close()
{
    if (!instance)
        return;
    cs::ICEnd(instance);
    cs::ICStop(instance);
    instance = nullptr;
}

bool LInternetConfig::GetPreference(const unsigned char* key, tchar* out)
{
    LASSERTTEXT(instance != nullptr, "IsOpen()");
    out[0] = 0;
    if (!instance)
        return false;
    unsigned char value[kValueBufferBytes];
    long size = sizeof value;
    int status = cs::ICGetPref(instance, key, value, size);
    if (status == cs::kICPrefNotFoundErr) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" not found (%d)", KeyText(key).c_str(), status);
        return false;
    }
    if (status != cs::kICNoErr && status != cs::kICTruncatedErr) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" FAILED %d", KeyText(key).c_str(), status);
        return false;
    }
    if (status == cs::kICTruncatedErr || size < 1 || size > LSTR) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" too long (%ld bytes)", KeyText(key).c_str(),
                                   size);
        return false;
    }
    const size_t length = std::min<size_t>(value[0], (size_t)size - 1);
    memcpy(out, value + 1, length);
    out[length] = 0;
    return true;
}
