#pragma once

// How many sample instants one element of a pipeline holds at most. The sizes
// that bound a pipeline's memory and latency (a ring's least capacity, a
// batch's least size, the bound of a consumer's queue) are counted in
// instants, so that a pipeline of blocks of instants keeps the bounds of one
// of single packets.
template <class T>
struct InstantsPer
{
    static constexpr unsigned int value = 1;
};

// n instants as elements of T, at least one.
template <class T>
constexpr unsigned int elementsFor(unsigned int instants)
{
    const unsigned int n = (instants + InstantsPer<T>::value - 1) / InstantsPer<T>::value;
    return n > 0 ? n : 1;
}
