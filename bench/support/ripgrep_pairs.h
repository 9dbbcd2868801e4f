#pragma once
// What the notebook and search benchmarks share around the generated notebooks: the sizes to
// run, the temporary folder that holds them, and a cold pass measured against ripgrep over the
// same folder, on every core and on two.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/side_by_side.h"

namespace quillary::bench {

// The notebook sizes to run: QUILLARY_BENCH_SIZES (e.g. "1000,10000"), 1k, 10k and 50k without it.
inline std::vector<size_t> notebook_sizes() {
    std::vector<size_t> out;
    const char* env = std::getenv("QUILLARY_BENCH_SIZES");
    std::stringstream list(env && *env ? env : "1000,10000,50000");
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty()) out.push_back(std::stoul(item));
    return out;
}

// The folder for the run's notebooks: a fresh one under the temporary folder, removed at the
// end unless QUILLARY_BENCH_KEEP is set (then its path is printed); or QUILLARY_BENCH_DIR, kept,
// whose notebooks a later run uses again (for profiling on the same notebooks).
class BenchFolder {
public:
    BenchFolder() {
        if (const char* dir = std::getenv("QUILLARY_BENCH_DIR"); dir && *dir) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            m_path = dir;
            m_keep = true;
            return;
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillary-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) m_path = tmpl;
        m_keep = std::getenv("QUILLARY_BENCH_KEEP") != nullptr;
    }
    ~BenchFolder() {
        if (m_path.empty()) return;
        if (m_keep) {
            std::printf("notebooks kept in %s\n", m_path.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_keep = false;
};

// Runs `cold` interleaved with `rg -i -F -l WORD FOLDER/`, first on every core (rg -jN), then
// with this process and rg kept to two cores (rg -j2), and prints both ratios against `goal`.
// `what` names the pass in the report, e.g. "10000 notes, rare word: cold search".
inline void cold_against_ripgrep(const std::string& what, int rounds, const std::function<void()>& cold,
                                 const std::string& word, const std::filesystem::path& folder, double goal) {
    int cores = usable_cores();
    PairTimes all = interleaved(rounds, cold, [&] { ripgrep(word, folder, cores); });
    std::printf("  %s %.3f s | rg -j%d %.3f s\n", what.c_str(), all.a, cores, all.b);
    print_ratio("  " + what + " / rg -j" + std::to_string(cores), all.a, all.b, goal);
    use_cores(2);
    PairTimes two = interleaved(rounds, cold, [&] { ripgrep(word, folder, 2); });
    use_cores(0);
    std::printf("  on 2 cores: %s %.3f s | rg -j2 %.3f s\n", what.c_str(), two.a, two.b);
    print_ratio("  " + what + " / rg -j2 (2 cores)", two.a, two.b, goal);
}

// quillary-host, built beside this program's folder, or the one QUILLARY_BENCH_HOST names (an
// older build, to measure it on the same notebooks).
inline std::filesystem::path host_program() {
    if (const char* other = std::getenv("QUILLARY_BENCH_HOST"); other && *other) return other;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "quillary-host";
}

// A freshly started quillary-host on a notebook (its data folder `appdata`), given one or more
// request lines: what a user waits for after a start is the time from the process's start to
// its answer.
class FreshHost {
public:
    FreshHost(const std::filesystem::path& appdata, std::string lines)
        : m_env_store{"APPDATA=" + appdata.string(), "HOME=" + appdata.string(), "PATH=/usr/bin:/bin"},
          m_lines(std::move(lines)) {
        for (auto& e : m_env_store) m_env.push_back(e.data());
        m_env.push_back(nullptr);
    }
    // Seconds from the start to the `answers`-th answer line, and the host's peak memory then.
    AnsweredRun run(size_t answers = 1, const std::function<bool(const std::string&, double)>& each_answer = {},
                    const std::function<void(int)>& feed = {}) {
        return run_until_answers({host_program().string()}, m_lines, answers, m_env.data(), each_answer, feed);
    }

private:
    std::vector<std::string> m_env_store;
    std::vector<char*> m_env;
    std::string m_lines;
};

inline std::string request_line(int id, const std::string& cmd, const std::string& args_json) {
    return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":" + args_json + "}\n";
}

}  // namespace quillary::bench
