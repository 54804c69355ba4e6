// Parse speed of a configuration and the cost of one control change (mask rebuild).
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString syntheticConfig()
{
    QString text = QStringLiteral("confbytes 256\nprotocol 0\nchannels 18\nchannelbytes 2\nsyncbytes 4\nsyncevery 16\n"
                                  "vchannel 0 0 65535 0.25\nioffset\nnumbits 16\n");
    // Sixteen masks, each setting one bit of a low byte; the last field is 0 for the first eight
    // and 1 for the rest, so i = 9 gives "confmask 9 0x2 1".
    for (int i = 0; i < 16; ++i)
        text += QStringLiteral("confmask %1 0x%2 %3\n").arg(i).arg(1 << (i % 8), 0, 16).arg(i / 8);
    // Four tabs of 20 check groups make 80 params, each with four masks.
    for (int t = 0; t < 4; ++t) {
        text += QStringLiteral("tab Tab%1\n").arg(t);
        for (int g = 0; g < 20; ++g) {
            text += QStringLiteral("param Group%1\ntype check\nnumber 4\nnames a b c d\n").arg(g);
            // The last field is g*2 + t*40, from 0 up to 158 (g = 19, t = 3); t = 1, g = 3 gives
            // 46.
            for (int k = 0; k < 4; ++k)
                text += QStringLiteral("confmask %1 0x%2 %3\n").arg(k).arg(1 << k, 0, 16).arg(g * 2 + t * 40);
        }
    }
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("header Line %1 # note\n").arg(i);
    return text;
}

void BM_ParseConfig(benchmark::State &state)
{
    const QString text = syntheticConfig();
    for (auto _ : state) {
        // The unique_ptr frees each parsed Config before the next round, so memory does not grow
        // over the iterations.
        std::unique_ptr<Config> config(ConfigParser::parseText(text));
        benchmark::DoNotOptimize(config->status);
    }
    // Every line ends in a newline, so items count configuration lines.
    state.SetItemsProcessed(state.iterations() * text.count(QLatin1Char('\n')));
}
BENCHMARK(BM_ParseConfig);

void BM_Descramble(benchmark::State &state)
{
    const QByteArray bytes = utils::encrypt(syntheticConfig());
    for (auto _ : state)
        benchmark::DoNotOptimize(utils::decrypt(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Descramble);

void BM_ApplyMaskRebuild(benchmark::State &state)
{
    Config config;
    config.createConfBytes(256);
    std::vector<CONF_MASK> masks(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < masks.size(); ++i) {
        masks[i].orMask = 0x0101;
        // With length 8, i % 248 keeps every mask end at most 255, inside the 256 bytes made
        // above.
        masks[i].orStart = static_cast<uint32_t>(i % 248);
        masks[i].length = 8;
    }
    for (auto _ : state)
        config.applyMask(masks);
}
// Rebuild cost with 16 masks and with 256.
BENCHMARK(BM_ApplyMaskRebuild)->Arg(16)->Arg(256);

} // namespace
