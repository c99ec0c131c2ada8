#pragma once
// E-mail addresses and header words: the check of one address (RFC 5322's dot-atom form of the
// local part, a dotted host name), the check of a comma-separated list, the iterator over such a
// list, and the RFC 2047 encoder for header texts.

#include <cstddef>

#include "kitbase/gen/ltypes.h"

namespace appkit {
class View;
}

class LEmail {
public:
    // The ASCII letters and digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~.
    static bool IsAtextCharacter(char c);
    // One address: local part of 1 to 64 atext characters or inner single dots, '@', a domain of
    // 1 to 255 letters, digits, '-' and inner single dots with at least one dot, beginning and
    // ending with a letter or digit; 320 characters at most in all.
    static bool ValidateAddressSingle(const char* address);
    // A list: valid addresses separated by a ',' with blanks, TABs or control characters allowed
    // around it (and nowhere else).
    static bool ValidateAddress(const char* list);

    // Once per user (while "Email"/"DefaultsSet" is empty or "0"): marks it "1" and copies the
    // system account's server and address into "MailSMTPHost" and "ReplyToEmail".
    static void CheckInstallDefaults();

    // The e-mail settings dialog and its first-send check belong to the window layer
    // (kitbase/mac/lemailsendsettingsdlg.cpp): only windows call them.
    // Runs the settings dialog modally over the parent view; true after OK.
    static bool SendSettingsDialog(appkit::View* parent);
    // While "Email"/"SetViewed" is empty or "0", the settings dialog first; false when it was
    // cancelled. True otherwise.
    static bool SendSettingsIfRequired(appkit::View* parent);
};

// Walks the addresses of a list in order. An invalid list is traced and walked all the same.
class LEmailAddressListIterator {
public:
    explicit LEmailAddressListIterator(const char* list);

    bool IsValid() const { return szCurrent[0] != 0; }
    // The current address; empty (and traced) past the end.
    const char* operator*() const;
    // The next address after a ','; false (and the iterator past the end) without one.
    bool Next();

private:
    void TakeToken();

    const char* pRest;
    char szCurrent[LSTR];
};

// Header text: copied unchanged when every byte is ASCII, else one "=?utf-8?q?...?=" word. At most
// size - 1 characters are written; out is always terminated.
void LRFC2047Encode(char* out, const char* in, size_t size);
// An attachment's name for the quoted name= and filename= parameters: control characters are
// dropped; a name with a quote, a backslash or a byte above ASCII becomes one encoded word (the
// quote and the backslash encoded too), any other stays as it is.
void LRFC2047EncodeParameter(char* out, const char* in, size_t size);
