/*
 * Reduces timing samples to a least, a greatest and a median; each needs at least one value.
 */
#include "Statistics.h"

#include <algorithm>

namespace bench {

namespace {

double MedianOfQuotients(const std::vector<double>& a, const std::vector<double>& b)
{
    // Pairs by index, so b must be at least as long as a; Compare adds one value to each vector
    // per repetition.
    std::vector<double> q;
    for (std::size_t i = 0; i < a.size(); ++i)
        q.push_back(a[i] / b[i]);
    return Median(q);
}

} // namespace

double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double Longest(const std::vector<double>& v)
{
    return *std::max_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Four sorted values give the mean of v[1] and v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Series::NeighbourRatio() const
{
    return MedianOfQuotients(Bare, Pass);
}

double Series::NeighbourControl() const
{
    return MedianOfQuotients(Bare, Again);
}

} // namespace bench
