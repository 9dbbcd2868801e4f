#pragma once
// The console report, keeping each benchmark's real time per iteration by its full name, so
// that a program can print its goals as ratios after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quillary::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && r.error_message.empty())
                m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 for a benchmark that did not run (filtered out, or skipped with an error).
    double time_of(const std::string& name) const {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace quillary::bench
