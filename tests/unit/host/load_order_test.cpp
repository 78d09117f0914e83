// The order of the module load as its registrations write it: the steps src/core/load.cpp runs,
// and every definer of src/ in the order the load runs it (by step, then rank), printed whole and
// held against the list in data/load_order.txt. A change of that order is made on purpose, by
// changing the list with it.
#include "host/load_step_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string s) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

bool plain_number(const std::string& s) {
    return !s.empty() && s.size() < 6 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

struct Registration {
    int step = 0;
    int rank = 0;
    std::string definer;   // as written, without a leading '&'
    std::string file;      // relative to src/
};

// Every QL_AT_LOAD_STEP(step, rank, definer) written in the sources under `src`, except in
// comments and in the macro's own definition. `unreadable` gets each one that does not give its
// step and rank as plain decimal numbers.
std::vector<Registration> registrations(const fs::path& src, std::vector<std::string>& unreadable) {
    static const std::string kMacro = "QL_AT_LOAD_STEP(";
    std::vector<Registration> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) {
            continue;
        }
        const std::string file = fs::relative(p, src).generic_string();
        std::istringstream lines(read_file(p));
        std::string line;
        while (std::getline(lines, line)) {
            const size_t at = line.find(kMacro);
            if (at == std::string::npos) continue;
            const std::string before = trimmed(line.substr(0, at));
            if (before.rfind("//", 0) == 0 || before.rfind("#define", 0) == 0) continue;
            const size_t open = at + kMacro.size();
            const size_t close = line.find(')', open);
            std::vector<std::string> args;
            std::stringstream fields(line.substr(open, close == std::string::npos ? 0 : close - open));
            for (std::string a; std::getline(fields, a, ',');) args.push_back(trimmed(a));
            if (args.size() != 3 || !plain_number(args[0]) || !plain_number(args[1])) {
                unreadable.push_back(file + ": " + trimmed(line));
                continue;
            }
            std::string definer = args[2];
            if (!definer.empty() && definer[0] == '&') definer.erase(0, 1);
            found.push_back({std::stoi(args[0]), std::stoi(args[1]), definer, file});
        }
    }
    std::sort(found.begin(), found.end(), [](const Registration& a, const Registration& b) {
        return std::pair(a.step, a.rank) < std::pair(b.step, b.rank);
    });
    return found;
}

TEST(LoadOrder, TheLoadRunsEveryStepOfItsTableOnceAndInOrder) {
    const std::string load = read_file(fs::path(QL_SOURCE_DIR) / "core" / "load.cpp");
    std::vector<int> run;
    static const std::string kRun = "steps.run<";
    for (size_t at = load.find(kRun); at != std::string::npos; at = load.find(kRun, at + 1)) {
        run.push_back(std::stoi(load.substr(at + kRun.size())));
    }
    EXPECT_EQ(run, std::vector<int>(std::begin(host::kLoadSteps), std::end(host::kLoadSteps)));
    const size_t finish = load.find("steps.finish();");
    ASSERT_NE(finish, std::string::npos);
    EXPECT_GT(finish, load.rfind(kRun));
}

TEST(LoadOrder, EveryDefinerHasAPlaceOfItsOwnAndTheWholeOrderIsTheListed) {
    std::vector<std::string> unreadable;
    const std::vector<Registration> order = registrations(QL_SOURCE_DIR, unreadable);
    EXPECT_EQ(unreadable, std::vector<std::string>{});
    ASSERT_GT(order.size(), 50u);   // the sources were found

    std::string listed;
    std::cout << "The load's definers, in the order the load runs them:\n";
    std::map<std::pair<int, int>, std::string> place;
    std::vector<std::string> at_no_step, shared;
    for (const Registration& r : order) {
        std::cout << "  step " << r.step << "  rank " << r.rank << "  " << r.definer << "  ("
                  << r.file << ")\n";
        listed += std::to_string(r.step) + " " + std::to_string(r.rank) + " " + r.definer + "\n";
        if (!host::is_load_step(r.step)) at_no_step.push_back(r.file + ": " + r.definer);
        auto [it, fresh] = place.emplace(std::pair(r.step, r.rank), r.file + ": " + r.definer);
        if (!fresh) shared.push_back(it->second + " and " + r.file + ": " + r.definer);
    }
    EXPECT_EQ(at_no_step, std::vector<std::string>{});
    EXPECT_EQ(shared, std::vector<std::string>{});

    // The list: one line a definer, "step rank definer", comment lines starting with '#'.
    std::istringstream golden(read_file(fs::path(QL_TEST_DATA) / "load_order.txt"));
    std::string expected;
    for (std::string line; std::getline(golden, line);) {
        if (!line.empty() && line[0] != '#') expected += line + "\n";
    }
    EXPECT_EQ(listed, expected) << "The order differs from data/load_order.txt. If the change is "
                                   "meant, the list in force now is:\n"
                                << listed;
}

}  // namespace
