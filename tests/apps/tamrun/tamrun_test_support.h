// What the tests of the built tamrun share: the program, a scratch folder
// for scripts, an environment without the user's Lua settings.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_folder.h"

inline std::string tamrun_binary()
{
    return built_program("src/apps/tamrun/tamrun");
}

// tamrun names itself by argv[0] in its messages.
inline std::string tamrun_prefix()
{
    return tamrun_binary() + ": ";
}

// A folder of scripts, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() : dir_(qvtest::make_scratch_folder("tamrun_test_")) {}
    ~ScratchDir()
    {
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Writes the file, making its folders; answers its path.
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string full = path(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

private:
    std::string dir_;
};

// Without the user's Lua settings and data sources.
inline std::vector<std::string> tamrun_environment(std::vector<std::string> extra = {})
{
    std::vector<std::string> env = {"LUA_INIT", "LUA_INIT_5_2", "LUA_PATH", "LUA_PATH_5_2", "LUA_CPATH",
                                    "LUA_CPATH_5_2"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline ProgramResult run_tamrun(const std::vector<std::string> &args, const std::string &input = "",
                                const std::vector<std::string> &env = {}, const std::string &cwd = "")
{
    return run_program(tamrun_binary(), args, input, tamrun_environment(env), cwd);
}
