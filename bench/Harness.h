#pragma once

// A small harness for benchmarks that compare a subject against a baseline run side by side: the
// two are run alternately, so that a neighbour's build slows both alike, and every figure is given
// as min and median of the repetitions, with the subject's ratio to the baseline.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace qelvo::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
    double min = 0;
    double median = 0;
};

inline Summary summarise(std::vector<double> samples) {
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {samples.front(), median};
}

/** Repetitions: QELVO_BENCH_REPS when set (at least 1), otherwise fallback (7 by default). */
inline int repetitions(int fallback = 7) {
    if (const char* env = std::getenv("QELVO_BENCH_REPS"); env && std::atoi(env) > 0)
        return std::atoi(env);
    return fallback;
}

/** Subject over baseline, repetition by repetition (each pair ran back to back, under one load). */
inline Summary pairedRatio(const std::vector<double>& subject, const std::vector<double>& baseline) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < subject.size() && i < baseline.size(); ++i)
        if (baseline[i] > 0)
            ratios.push_back(subject[i] / baseline[i]);
    return summarise(ratios);
}

/**
 * Runs baseline and subject alternately reps times; each returns the figure it measured. With
 * ratios, the subject's figure over the baseline's of the same repetition is kept too.
 */
inline std::pair<Summary, Summary> sideBySide(int reps, const std::function<double()>& baseline,
                                              const std::function<double()>& subject,
                                              Summary* ratios = nullptr) {
    std::vector<double> a, b;
    for (int i = 0; i < reps; ++i) {
        a.push_back(baseline());
        b.push_back(subject());
    }
    if (ratios)
        *ratios = pairedRatio(b, a);
    return {summarise(a), summarise(b)};
}

/** This process's peak resident set (VmHWM) in kB; -1 when it cannot be read. */
inline long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

inline void printHeader(const char* title) {
    std::printf("\n%s\n%-44s %12s %12s\n", title, "case", "min", "median");
}

inline void printRow(const std::string& name, const Summary& s, const char* unit) {
    std::printf("%-44s %10.3f%-2s %10.3f%-2s\n", name.c_str(), s.min, unit, s.median, unit);
}

/** A line of paired ratios (pairedRatio), min and median. */
inline void printRatio(const std::string& name, const Summary& ratios) {
    std::printf("%-44s %11.2fx %11.2fx\n", name.c_str(), ratios.min, ratios.median);
}

/** A ratio line: how many times the baseline's figure the subject's is (by min and by median). */
inline void printRatio(const std::string& name, const Summary& subject, const Summary& baseline) {
    std::printf("%-44s %11.2fx %11.2fx\n", name.c_str(), baseline.min > 0 ? subject.min / baseline.min : 0.0,
                baseline.median > 0 ? subject.median / baseline.median : 0.0);
}

} // namespace qelvo::bench
