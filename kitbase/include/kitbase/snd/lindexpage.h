#pragma once
// The index page that goes onto a disc with the recordings: a title bar, a table with one row per
// recording (a link to the file beside the page, its name and, for a burn, its length) and a
// footer band. Names are data: a link is percent-encoded and the visible name HTML-escaped.
//
// The files handed to the disc burner (the page and the list of paths) are written into private
// staging folders: each is created new, never through a link, readable by the user alone.

#include <string>

// What the page's table shows beside each name.
enum class LIndexPageKind {
    // "Recording" and "Duration": the burn of the browser's selection.
    Burn,
    // "Grabación" and two empty columns: the disc backup.
    Backup,
};

class LIndexPage {
public:
    explicit LIndexPage(LIndexPageKind kind);

    // One row for the file at path (only its name is shown); duration is the length column's
    // text of a burn (ignored for a backup). Rows alternate white and light blue.
    void AddRow(const char* path, const char* duration);
    // Head, rows, tail.
    std::string Text() const;
    // Writes the whole page as a new private file at path; false when it could not be created
    // (something is there already, a link among others) or written.
    bool Write(const char* path) const;

    // What a row is made of, for the tests.
    static std::string Escape(const char* text);
    // The file name percent-encoded (letters, digits and "!-._~" kept), cut at 259 characters.
    static std::string Link(const char* fileName);
    // The file name without its extension (a name whose only dot leads keeps it).
    static std::string Title(const char* fileName);

private:
    LIndexPageKind kind;
    std::string rows;
    int count = 0;
};

// Creates a file that must not exist yet (no link followed), mode 0600, close-on-exec, for
// writing; its descriptor, or -1 with errno.
int LIndexPageCreatePrivateFile(const char* path);
// Writes the whole text as a new private file; false when it could not be created or written
// (a partial file is removed).
bool LIndexPageWritePrivateFile(const char* path, const std::string& text);
