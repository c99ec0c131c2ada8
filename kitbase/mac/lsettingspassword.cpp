/*
 * Keeps passwords in the user settings as text that is enciphered with Blowfish and then
 * base64-encoded. LSettingEncrypt and LSettingDecrypt are the two halves and both get their key
 * from KeyCipher, so a text deciphers properly only under the key it was written with. The get and
 * set functions add the item naming and the access to the store. Encrypting and storing each
 * decipher their result again and log a mismatch.
 */
#include "kitbase/mac/lsettingspassword.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lblowfish.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lbase64.h"

namespace {

// The key of every earlier version: fourteen lower-case letters and three digits.
const char kDefaultPasswordKey[] = "kelvaropasswrd731";

// Looks the key up on each call, so a changed key setting takes effect at once, also for texts
// that were enciphered before the change.
void KeyCipher(LBlowFish& bf)
{
    LStringLongTemplate<char> slKey;
    _LUserSettingGetString(LSETTING_PASSWORD_KEY_SECTION, LSETTING_PASSWORD_KEY_ITEM, kDefaultPasswordKey, slKey);
    // An empty key cannot key the cipher.
    bf.SetKey(slKey.IsEmpty() ? kDefaultPasswordKey : slKey.c_str());
}

// Turns an item such as "mail" into "__mail". Setting and getting both have to come through here,
// or they would look under different names. szName must hold LSTR bytes.
void EncipheredItemName(char* szName, const char* szItem)
{
    snprintf(szName, LSTR, "__%s", szItem ? szItem : "");
}

} // namespace

void LSettingEncrypt(LStringLongTemplate<char>& out, const char* szInPassword)
{
    // Cleared before the input is read, so szInPassword must not point into out.
    out.Clear();
    if (!szInPassword || !szInPassword[0])
        return;
    LBlowFish bf;
    KeyCipher(bf);
    // The text, its NUL and zero padding to a whole block.
    size_t length = strlen(szInPassword);
    // Rounds length + 1 up to a multiple of 8, so at least one zero byte follows the text: lengths
    // 5 and 7 give 8, and 8 gives 16.
    size_t n = (length + 8) & ~(size_t)7;
    LSizedArray<unsigned char> szEncryptedValue(n);
    // Copies the text alone; the padding counts on the array starting out zeroed.
    memcpy(szEncryptedValue.get(), szInPassword, length);
    bf.Encode(szEncryptedValue.get(), n);
    LBase64Encode(szEncryptedValue.get(), n, out, BASE64_FLAG_NONE);

    // Self-checks; their results only go to the trace, and never the texts themselves.
    LSizedArray<unsigned char> szDecoded;
    LBase64Decode(out.c_str(), out.GetLength(), szDecoded);
    if (szDecoded.Size != n || memcmp(szDecoded.get(), szEncryptedValue.get(), n) != 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "memcmp(szDecoded, szEncryptedValue, n) == 0", __FILE__,
                                  __LINE__);
    // LSettingDecrypt works in place, so it gets a copy and out stays enciphered.
    LStringLongTemplate<char> szTest(out);
    LSettingDecrypt(szTest);
    if (strcmp(szTest.c_str(), szInPassword) != 0)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "tstrcmp(szTest, szInPassword) == 0", __FILE__, __LINE__);
}

void LSettingDecrypt(LStringLongTemplate<char>& slText)
{
    if (slText.IsEmpty())
        return;
    LSizedArray<unsigned char> decoded;
    LBase64Decode(slText.c_str(), slText.GetLength(), decoded);
    // Sized from the data; a text not made by LSettingEncrypt deciphers to some other bytes.
    size_t n = decoded.Size;
    // A length that is no multiple of 8 is rounded up, 12 to 16, because the cipher works on whole
    // blocks. The extra byte allocated below holds a terminator even if the deciphered bytes
    // contain no zero.
    size_t blocks = (n + 7) & ~(size_t)7;
    LSizedArray<unsigned char> work(blocks + 1);
    if (n)
        memcpy(work.get(), decoded.get(), n);
    LBlowFish bf;
    KeyCipher(bf);
    bf.Decode(work.get(), blocks);
    work.get()[blocks] = 0;
    // Assigned as a C string, so the text ends at the first zero byte and the padding falls away.
    slText = (const char*)work.get();
}

void LSettingDecrypt(tchar* szText)
{
    if (!szText || !szText[0])
        return;
    LStringLongTemplate<char> slText(szText);
    LSettingDecrypt(slText);
    _LSettingCopyValue(szText, slText.c_str(), slText.GetLength());
}

bool LUserSettingSetPassword(const char* szSection, const char* szItem, const char* szPassword)
{
    if (!szPassword)
        szPassword = "";
    LStringLongTemplate<char> slEncrypted;
    LSettingEncrypt(slEncrypted, szPassword);
    char szName[LSTR];
    EncipheredItemName(szName, szItem);
    bool stored = _LSettingSetString(cf::kPreferencesCurrentUser, szSection, szName, slEncrypted.c_str());

    LStringLongTemplate<char> szStored;
    // Reads the value back under the same name and deciphers it, so true means that the password
    // was both stored and recovered intact.
    _LSettingGetString(cf::kPreferencesCurrentUser, szSection, szName, "", szStored);
    LSettingDecrypt(szStored);
    bool same = strcmp(szStored.c_str(), szPassword) == 0;
    if (!same)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "tstrcmp(szStored, szPassword) == 0", __FILE__, __LINE__);
    return stored && same;
}

// The unnamed third parameter is not used. The result is that of the lookup alone and says nothing
// about whether the text deciphered sensibly.
bool LUserSettingGetPassword(const char* szSection, const char* szItem, const char*,
                             LStringLongTemplate<char>& slPassword)
{
    char szName[LSTR];
    EncipheredItemName(szName, szItem);
    bool found = _LSettingGetString(cf::kPreferencesCurrentUser, szSection, szName, "", slPassword);
    LSettingDecrypt(slPassword);
    return found;
}

bool LUserSettingGetPassword(const char* szSection, const char* szItem, const char* szDefault, tchar* szPassword)
{
    LStringLongTemplate<char> slPassword;
    bool found = LUserSettingGetPassword(szSection, szItem, szDefault, slPassword);
    // A copied count below the full length means that the caller's buffer received a cut password.
    // The return value does not show this.
    if (_LSettingCopyValue(szPassword, slPassword.c_str(), slPassword.GetLength()) < slPassword.GetLength())
        LDebug::Log("LUserSettingGetPassword the password is longer than the buffer; use the long-string form", true);
    return found;
}
