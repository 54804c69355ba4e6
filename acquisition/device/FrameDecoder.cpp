/*
 * Decodes the amplifier's byte stream into packets. Bytes enter a power-of-two ring through
 * writeSpans() and commit(), or through feed(). decode() searches for a sync field and accepts a
 * frame only once the sync field of the frame after it matches. analyzePackets() turns each
 * accepted frame's instants into DataPackets, watches the sample counter for gaps and stages the
 * packets into blocks for the packet ring. setLayout() must come before decoding. Read position,
 * carried bytes, sync state, staged packets and the counter watch all persist between calls.
 */
#include "acquisition/device/FrameDecoder.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/FrameLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static_assert(framelayout::MaxValueSlots == DataPacket::DefaultCurrentChannels,
              "a packet holds every value a decodable frame carries");

int FrameDecoder::Layout::packetSize() const
{
    const qint64 n = framelayout::frameBytes(channelBytes, channels, syncEvery, syncBytes);
    // A non-positive size, or one above 2^30 bytes, gives 0.
    return n > 0 && n <= (1LL << 30) ? static_cast<int>(n) : 0;
}

QString FrameDecoder::Layout::undecodableReason() const
{
    return framelayout::undecodableReason(static_cast<const framelayout::Shape &>(*this));
}

FrameDecoder::Layout FrameDecoder::Layout::fromProtocol(const ProtocolRecord &p)
{
    Layout l;
    static_cast<framelayout::Shape &>(l) = framelayout::shapeOf(p);
    // A sync field matches when its bytes, read most significant first, equal the complement of
    // the protocol's sync word.
    l.syncCompare = ~p.syncWord;
    return l;
}

FrameDecoder::FrameDecoder(Client *client)
    : client(client), ring(RingSize, 0), staging(BlockSize)
{
}

void FrameDecoder::setLayout(const Layout &l)
{
    // The counter mask follows the value width: 2 bytes give 0xFFFF and 3 give 0xFFFFFF. Widths of
    // 4 or more cap at 32 bits, and widths below 1 count as 1. A changed mask or undithered count
    // restarts the watch at −2, so the next frame's live position takes over.
    const quint64 mask = l.channelBytes >= 4 ? 0xFFFFFFFFull : (1ull << (8 * std::max(l.channelBytes, 1))) - 1;
    if (mask != counterMask || l.noDitherChannels != frame.noDitherChannels) {
        counterMask = mask;
        watchCounter(-2);
    }
    frame = l;
    decodable = l.undecodableReason().isEmpty();
    packetBytes = decodable ? l.packetSize() : 0;
    conversions.resize(decodable ? static_cast<size_t>(l.currentChannels) : 0);
}

float FrameDecoder::voltage(float x, const VoltageFields &f)
{
    // The sum is taken in 64 bits so low plus high cannot overflow int. Example: low 0, high
    // 65535, scale 0.1 and x 32768 give 3276.8 − 3276.75 = 0.05 mV.
    const float sum = static_cast<float>(static_cast<qint64>(f.vcLow) + f.vcHigh);
    return f.vcScale * x - 0.5f * sum * f.vcScale;
}

// A non-positive, NaN or infinite rate, or a non-positive sync or packet size, returns the
// defaults (10 frames, 2 ms). Example: rate 100000, syncEvery 10 and 64-byte packets give min(100,
// 32) = 32 frames and a pause of ceil(160 / 100000 s) = 2 ms.
FrameDecoder::Pacing FrameDecoder::pacing(double osr, int syncEvery, int packetSize)
{
    Pacing p;
    if (!(osr > 0) || !std::isfinite(osr) || syncEvery <= 0 || packetSize <= 0)
        return p;
    const double tenMs = std::ceil((0.0001 * osr * 100) / syncEvery);
    const double bytes = std::ceil(2048.0 / packetSize);
    p.minimumFrames = static_cast<int>(std::clamp(std::min(tenMs, bytes), 1.0, 2048.0));
    const long long half = static_cast<long long>(p.minimumFrames) * syncEvery / 2;
    p.pauseMs = static_cast<int>(std::clamp(std::ceil(static_cast<double>(half) / osr * 1000), 0.0, 60000.0));
    return p;
}

void FrameDecoder::writeSpans(quint32 n, Span *first, Span *second)
{
    n = std::min(n, freeSpace());
    const quint32 toEnd = RingSize - writePos;
    first->data = reinterpret_cast<char *>(ring.data()) + writePos;
    first->size = std::min(n, toEnd);
    second->data = reinterpret_cast<char *>(ring.data());
    second->size = n - first->size;
}

void FrameDecoder::commit(quint32 n)
{
    n = std::min(n, freeSpace());
    // The mask wraps the position because RingSize is a power of two. received holds the bytes
    // until decode() scans them; committedTotal numbers the stream's offsets.
    writePos = (writePos + n) & RingMask;
    received += n;
    committedTotal += n;
}

std::vector<FrameDecoder::Gap> FrameDecoder::takeGaps()
{
    std::vector<Gap> taken;
    taken.swap(gaps);
    return taken;
}

void FrameDecoder::addGap(const Gap &g)
{
    // Nobody may take them for a while (no link reads them): bounded, the
    // count kept whole in the last one.
    constexpr size_t MostGaps = 1 << 16;
    // Once the list is full, each further gap only adds its instants to the last entry: the total
    // stays whole, but its position is lost.
    if (gaps.size() >= MostGaps) {
        gaps.back().instants += g.instants;
        return;
    }
    gaps.push_back(g);
}

void FrameDecoder::feed(const char *data, quint32 n, BufferManager<DataPacket> &out)
{
    // Copies in chunks no larger than the free space; decoding after each chunk consumes bytes,
    // which frees room for the next chunk.
    while (n > 0) {
        const quint32 take = std::min(n, freeSpace());
        Span a, b;
        writeSpans(take, &a, &b);
        std::memcpy(a.data, data, a.size);
        std::memcpy(b.data, data + a.size, b.size);
        commit(take);
        decode(out);
        data += take;
        n -= take;
    }
}

// Reads syncBytes bytes most significant first, wrapping at the ring's end: bytes 0xAB 0xCD give
// 0xABCD.
quint32 FrameDecoder::wordAt(quint32 position) const
{
    quint32 w = 0;
    for (int i = 0; i < frame.syncBytes; ++i)
        w = (w << 8) | ring[(position + static_cast<quint32>(i)) & RingMask];
    return w;
}

void FrameDecoder::decode(BufferManager<DataPacket> &out)
{
    if (!decodable) {
        // Nothing can be scanned: the bytes are let go rather than left to fill the ring.
        restart();
        return;
    }
    // The bytes carried over from the last pass are scanned again, together with the new ones;
    // offsets are counted from readPos, whose stream offset is baseStream.
    const quint32 available = carried + received;
    received = 0;
    const quint32 base = readPos;
    const quint64 baseStream = committedTotal - available;
    const quint32 P = static_cast<quint32>(packetBytes);
    const quint32 S = static_cast<quint32>(frame.syncBytes);
    const quint32 compare = frame.syncCompare;

    bool checking = synced;
    quint32 u = 0;            // offset of the current frame
    quint32 searchFrom = 0;   // offset of the next search window
    quint32 at = 0;           // offset of the read position
    int counted = 0;
    for (;;) {
        if (checking) {
            bool lost = false;
            // Frame u is accepted only when the sync at u+P, which starts the next frame, also
            // matches; so a frame needs P+S bytes present.
            while (u + P + S <= available) {
                if (wordAt(base + u + P) != compare) {
                    lost = true;
                    break;
                }
                ++counted;
                u += P;
            }
            // This advances readPos by the accepted frames, so readPos then equals base+u.
            analyzePackets(counted, out);   // the read position now stands at the current frame
            counted = 0;
            at = u;
            if (!lost) {
                synced = true;
                // The tail from the unverified frame onward is carried over and checked again on
                // the next pass.
                carried = available - u;
                return;
            }
            ++losses;
            ++dropped;
            client->syncLost();
            // The failed frame is dropped, and the search restarts past its sync field; at stays
            // at u, so the dropped bytes count as discarded once a sync is found.
            searchFrom = u + S + 1;
            checking = false;
        } else {
            quint32 w = searchFrom;
            for (; w + S <= available; ++w) {
                if (wordAt(base + w) == compare)
                    break;
            }
            if (w + S <= available) {
                discarded += w - at;
                at = w;
                readPos = (base + w) & RingMask;
                readStream = baseStream + w;
                u = w;
                checking = true;
                continue;
            }
            // The search stops S−1 bytes short of the end, and those bytes are carried because a
            // sync field may straddle into the next bytes. Example: 100 bytes with S=2 leaves 1
            // byte carried. The min covers a search start past the end.
            w = std::min(w, available);
            discarded += w - at;
            synced = false;
            readPos = (base + w) & RingMask;
            readStream = baseStream + w;
            carried = available - w;
            return;
        }
    }
}

void FrameDecoder::watchCounter(int position)
{
    counterPosition = position;
    counterHasLast = false;
    counterRun = 0;
    counterConfirmed = false;
}

void FrameDecoder::restart()
{
    // Every unscanned byte counts as discarded, and reading resumes at the write position. Staged
    // packets and the counter watch are kept.
    discarded += carried + received;
    readPos = writePos;
    readStream = committedTotal;
    carried = 0;
    received = 0;
    synced = false;
}

quint64 FrameDecoder::codeAt(const unsigned char *p) const
{
    // Values are read most significant byte first; widths above 4 go through the loop, and a width
    // below 1 gives 0.
    switch (frame.channelBytes) {
    case 1:
        return p[0];
    case 2:
        return (quint64(p[0]) << 8) | p[1];
    case 3:
        return (quint64(p[0]) << 16) | (quint64(p[1]) << 8) | p[2];
    case 4:
        return (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (quint64(p[2]) << 8) | p[3];
    default: {
        quint64 v = 0;
        for (int b = 0; b < frame.channelBytes; ++b)
            v = (v << 8) | p[b];
        return v;
    }
    }
}

void FrameDecoder::analyzePackets(int frames, BufferManager<DataPacket> &out)
{
    if (!decodable)
        return;
    const int channels = frame.channels;
    const int bytes = frame.channelBytes;
    const int currents = std::max(frame.currentChannels, 0);
    // The packet has room for the currents plus the undithered count: 4 currents and 1 count give
    // 5 slots, with the count in slot 4.
    const int slotCount = currents + frame.noDitherChannels;
    const bool hasVc = frame.vcChannels > 0;
    const quint32 body = static_cast<quint32>(packetBytes - frame.syncBytes);
    const CurrentConversion *conv = conversions.data();

    for (int f = 0; f < frames; ++f) {
        const VoltageFields live = client->voltageFields();
        if (live.noDitherPosition != counterPosition)
            watchCounter(live.noDitherPosition);
        const quint64 frameStream = readStream;
        readStream += static_cast<quint64>(packetBytes);
        // readStream moves past the whole packet and readPos past the leading sync field;
        // frameStream keeps where the frame began.
        readPos = (readPos + static_cast<quint32>(frame.syncBytes)) & RingMask;
        // The frame's values, contiguous: in place, or copied out when they wrap.
        const unsigned char *p;
        // The body is used in place when it ends before the ring does; otherwise it is copied into
        // wrapped.
        if (readPos + body <= RingSize) {
            p = ring.data() + readPos;
        } else {
            wrapped.resize(body);
            const quint32 first = RingSize - readPos;
            std::memcpy(wrapped.data(), ring.data() + readPos, first);
            std::memcpy(wrapped.data() + first, ring.data(), body - first);
            p = wrapped.data();
        }
        readPos = (readPos + body) & RingMask;

        for (int s = 0; s < frame.syncEvery; ++s) {
            DataPacket packet(slotCount, frame.vcChannels);
            int k = 0;
            for (int l = 0; l < channels; ++l, p += bytes) {
                const quint64 code = codeAt(p);
                const float x = bytes < 8 ? static_cast<float>(static_cast<qint64>(code)) : static_cast<float>(code);
                // The live fields can move the voltage and count positions at any frame. Other
                // channels fill current slots in order, and channels beyond the currents still
                // advance k but are skipped.
                if (l == live.vcPosition) {
                    packet.setVc(voltage(x, live));
                } else if (l == live.noDitherPosition) {
                    // The raw count always goes to the slot after the currents,
                    // wherever the frame places it.
                    if (frame.noDitherChannels > 0) {
                        packet.setValue(currents, x);
                        if (const quint64 missing = countInstant(code)) {
                            Gap g;
                            g.streamOffset = frameStream;
                            g.made = made;
                            // The put count of the ring plus the packets staged ahead of this one.
                            g.ringPosition = out.putCount() + quint64(stagingCount);
                            g.instants = missing;
                            addGap(g);
                        }
                    }
                } else {
                    if (k < currents) {
                        float v = conv[k].apply(x + client->nextDither());
                        if (denoising)
                            v = client->denoise(v, k);
                        packet.setValue(k, v);
                    }
                    ++k;
                }
            }
            // Without a voltage channel, every packet gets 0.
            if (!hasVc)
                packet.setVc(0.0f);
            client->instantDone();
            ++made;
            staging[static_cast<size_t>(stagingCount)] = std::move(packet);
            // The staging count returns to zero whether or not the block is taken: a refused block
            // is only counted, and the next packets overwrite it.
            if (++stagingCount == BlockSize) {
                stagingCount = 0;
                if (out.putBlock(staging.data()))
                    ++putBlocks;
                else
                    ++refusedBlocks;
            }
        }
    }
}
