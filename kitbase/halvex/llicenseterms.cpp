#include "kitbase/halvex/llicenseterms.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kSeparator[] = "\r\n\r\n===================\r\n\r\n";

// Made on first use: registrations may run from other static objects.
std::vector<const LComponentLicense*>& Registered()
{
    static std::vector<const LComponentLicense*> components;
    return components;
}

void AppendPiece(LStringLongTemplate<char>& text, const char* piece)
{
    if (!piece || !piece[0])
        return;
    if (!text.IsEmpty())
        text.Append(kSeparator);
    text.Append(piece);
}

} // namespace

LComponentLicense::LComponentLicense(const char* licenseTerms, const char* credits)
    : szLicenseTerms(licenseTerms), szCredits(credits)
{
    Registered().push_back(this);
}

LComponentLicense::~LComponentLicense()
{
    auto& components = Registered();
    components.erase(std::remove(components.begin(), components.end(), this), components.end());
}

void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& licenseTerms, LStringLongTemplate<char>& credits)
{
    for (const LComponentLicense* component : Registered()) {
        AppendPiece(licenseTerms, component->szLicenseTerms);
        AppendPiece(credits, component->szCredits);
    }
}
