/*
 * Gathers the licence terms and credits that components register and joins them into two texts.
 * Constructing an LComponentLicense links an item at the front of one shared list and destroying
 * it takes the item out again, so the texts come out newest first. The list has no lock of its
 * own.
 */
#include "kitbase/halvex/llicenseterms.h"

namespace {

constexpr char kSeparator[] = "\r\n\r\n===================\r\n\r\n";

void AppendPiece(LStringLongTemplate<char>& text, const char* piece)
{
    // An empty piece is skipped before the separator is added, so "A", "", "B" gives one
    // separator.
    if (!piece || !piece[0])
        return;
    if (!text.IsEmpty())
        text.Append(kSeparator);
    text.Append(piece);
}

} // namespace

LLicenseTermsAndCredits& LLicenseTermsAndCredits::Get()
{
    // Made on first use: registrations run from other static objects, and it outlives them.
    static LLicenseTermsAndCredits list;
    return list;
}

LLicenseTermsAndCredits::~LLicenseTermsAndCredits()
{
    while (pHead) {
        LLicenseTermsListItem* next = pHead->pNext;
        delete pHead;
        pHead = next;
    }
}

void LLicenseTermsAndCredits::AddAtFront(LLicenseTermsListItem* item)
{
    item->pNext = pHead;
    pHead = item;
}

void LLicenseTermsAndCredits::Remove(LLicenseTermsListItem* item)
{
    // Walks the links, not the items, so the head needs no special case; an unknown item changes
    // nothing.
    for (LLicenseTermsListItem** link = &pHead; *link; link = &(*link)->pNext) {
        if (*link == item) {
            *link = item->pNext;
            delete item;
            return;
        }
    }
}

LComponentLicense::LComponentLicense(const char* licenseTerms, const char* credits)
    : pItem(new LLicenseTermsListItem)
{
    pItem->szLicenseTerms = licenseTerms;
    pItem->szCredits = credits;
    LLicenseTermsAndCredits::Get().AddAtFront(pItem);
}

LComponentLicense::~LComponentLicense()
{
    LLicenseTermsAndCredits::Get().Remove(pItem);
}

void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& licenseTerms, LStringLongTemplate<char>& credits)
{
    for (const LLicenseTermsListItem* item = LLicenseTermsAndCredits::Get().pHead; item; item = item->pNext) {
        AppendPiece(licenseTerms, item->szLicenseTerms);
        AppendPiece(credits, item->szCredits);
    }
}
