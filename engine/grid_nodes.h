#pragma once
// The nodes of a regular sampling grid over an input space, as the colour link and the chain
// analysis sample a chain: node i of n^inputs, the last input varying fastest, each at
// k·65535/(n − 1), where gridPosition puts the inputs (as in an ICC table), so black and white
// fall on the first and last nodes exactly.
#include "engine/vce_color.h"

namespace vemora::cms::vemICC::nsp_VCE {

// Nodes of a grid of n points over each of `inputs` inputs; 0 when it passes the few million a
// colour link may have.
inline unsigned long long gridNodeCount(long inputs, long n)
{
    unsigned long long nodes = 1;
    for (long k = 0; k < inputs; ++k)
        nodes *= static_cast<unsigned long long>(n);
    return nodes > (1ull << 24) ? 0 : nodes;
}

inline void gridNode(VCEColor* c, unsigned long long i, long inputs, long n)
{
    const uint32_t last = static_cast<uint32_t>(n - 1);
    for (long k = inputs - 1; k >= 0; --k) {
        const uint32_t index = static_cast<uint32_t>(i % static_cast<unsigned long long>(n));
        i /= static_cast<unsigned long long>(n);
        c->channel[k] = static_cast<int32_t>((index * 65535u + last / 2) / last);
    }
}

} // namespace vemora::cms::vemICC::nsp_VCE
