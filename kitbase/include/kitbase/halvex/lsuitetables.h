#pragma once
// The tables of the suite window: the maker's programs and the tasks they serve, by category.

// One program of the maker.
struct ProgTableEntry {
    // The build key (llaunch.h).
    const char* szKey;
    const char* szTitle;
    // The setup file's name (not read by the suite window).
    const char* szSetupFile;
    // The program's web page; a leading '+' puts it on the maker's second web host.
    const char* szPageKey;
    // A sort weight, higher first; 0 for none.
    int rank;
    const char* szDescription;
};

// One task: its category (a tab of the window), the program's key and the task's text.
struct TopicTableEntry {
    const char* szCategory;
    const char* szKey;
    const char* szTask;
    const char* szReserved;
};

constexpr int kProgTableCount = 33;
constexpr int kTopicTableCount = 60;
extern const ProgTableEntry arProgTable[kProgTableCount];
extern const TopicTableEntry arTopicTable[kTopicTableCount];

// The program's row by its key, compared without letter case; null when there is none.
const ProgTableEntry* LSuiteGetProgramByKey(const char* key);
