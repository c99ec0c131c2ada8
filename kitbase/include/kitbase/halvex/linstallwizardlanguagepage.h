#pragma once
// The install wizard's language page. This build is the Spanish one; when the user's language is
// one the maker offers another build in, the page offers to download and start that build, or to
// go on with this one. The other build comes as a zip from the maker's download hosts over TLS,
// checked against the SHA-256 the maker publishes (lcomponentinstall.h) before anything in it is
// unpacked, copied or started.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lwizard.h"

// The language this build is in.
#define LINSTALL_BUILD_LANGUAGE "es"
#define LINSTALL_BUILD_VERSION LPRODUCT_VERSION

// Controls of the page.
constexpr int kLanguagePageQuestionId = 1001;
constexpr int kLanguagePageTranslationId = 1002;
constexpr int kLanguagePageContinueId = 1003;

// One offered build.
struct LInstallTranslationInfo {
    const char* szLanguage;
    const char* szVersion;
    // Where the zip lies (filled by LInstallTranslationInfoGet from the configured hosts).
    char szPrimaryURL[520];
    char szSecondaryURL[520];
};

struct LInstallWizardLanguageStrings {
    const char* szLanguage;
    const char* szQuestion;
    // A format with %s for the version.
    const char* szLink;
    const char* szProgressTitle;
    const char* szProgressStatus;
};

// The user's language (ISO 639) from the environment's locale; "es" when it names none. buffer:
// LSTR characters.
void LGetLocaleLanguageISO639(char* buffer);
// The offered build of a language ("ja" reads as "jp", "zh" as "cn"; letter case ignored); null
// when there is none. The row is the process's own; its addresses are refreshed by every call.
const LInstallTranslationInfo* LInstallTranslationInfoGet(const char* language);
// The page's texts in a language (letter case ignored); null for an unknown one.
const LInstallWizardLanguageStrings* LInstallWizardLanguageStringsGet(const char* language);
// The zip's file name on the hosts and the name its digest is published under, for a row.
void LInstallTranslationGetFileNames(const LInstallTranslationInfo& info, char* zipName, char* digestName);

class LInstallWizardLanguagePage : public LWizardPage {
public:
    // Chooses what to offer from the user's language.
    LInstallWizardLanguagePage();

    bool ShouldOfferTranslation() const { return pTranslation != nullptr; }
    const LInstallTranslationInfo* translation() const { return pTranslation; }
    // Set once the user's request for the other build succeeded (this instance then ends).
    bool IsUsed() const { return bUsed; }

    void InitDialog() override;
    void Command(int command, int detail) override;
    void Activate() override;
    void Deactivate() override;

    // Downloads, checks, unpacks, copies and starts the other build.
    static LProcessResult ProcessInstall(LProcessInterface& p, const LInstallTranslationInfo& info);

    // Opens the progress window and runs ProcessInstall in it; true when the build started.
    virtual bool CmTranslationInstall();

protected:
    const LInstallTranslationInfo* pTranslation = nullptr;
    bool bUsed = false;
};
