#pragma once
// An environment variable set or unset for the life of a scope; the destructor puts back what
// was there before (the value, or no variable at all), also when a failed ASSERT leaves early.
//   ScopedEnv path("PATH", folder);
//   ScopedEnv noUser("USER", nullptr);

#include <string>

class ScopedEnv {
public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Another value (null unsets) within the same scope; the end still brings back the one from
    // before the scope.
    void Set(const char* value);
    void Set(const std::string& value) { Set(value.c_str()); }

private:
    std::string variable;
    bool had = false;
    std::string saved;
};
