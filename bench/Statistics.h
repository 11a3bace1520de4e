#pragma once

#include "engine/TestData.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace bench {

double Best(const std::vector<double>& v);
double Longest(const std::vector<double>& v);
double Median(std::vector<double> v);

// One timed pass: its elapsed time by its own clock, and its figure.
struct Timed {
    double Seconds;
    QString Result;
};

// Seconds of each repetition's timed interval: the bare loop, the pass,
// and the bare loop again in the pass's company, the control.
struct Series {
    std::vector<double> Bare;
    std::vector<double> Pass;
    std::vector<double> Again;
    QString Result;
    long Progress = 0; // progress updates the passes showed, all repetitions
    std::int32_t Transfers = 0;

    double Ratio() const { return Best(Bare) / Best(Pass); }
    // How far two runs of one loop come apart here: the resolution of Ratio.
    double Control() const { return Best(Bare) / Best(Again); }
    // The same from each repetition's own three, so that a drift of the
    // device between repetitions cancels out.
    double NeighbourRatio() const;
    double NeighbourControl() const;
};

// Each repetition runs the three from one generator state, in an order
// that rotates so that each takes every place once in three: none always
// runs on another's leftovers, and a drift of the device cancels out.
template <class BareLoop, class TimedPass> Series Compare(int reps, std::int32_t size, BareLoop bare, TimedPass pass)
{
    Series s;
    s.Transfers = (size + engine::BlockSize - 1) / engine::BlockSize;
    for (int rep = 0; rep < reps; ++rep) {
        const std::uint32_t state = engine::RandomState;
        for (int place = 0; place < 3; ++place) {
            engine::RandomState = state;
            switch ((rep + place) % 3) {
            case 0:
                s.Bare.push_back(bare());
                break;
            case 1: {
                const Timed timed = pass();
                s.Pass.push_back(timed.Seconds);
                s.Result = timed.Result;
                break;
            }
            default:
                s.Again.push_back(bare());
            }
        }
    }
    return s;
}

} // namespace bench
