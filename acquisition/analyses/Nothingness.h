#pragma once

// The result of an analysis that acts instead of measuring: nothing to read.
struct Nothingness
{
};
