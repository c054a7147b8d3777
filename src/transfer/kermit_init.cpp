#include "transfer/kermit_init.h"

#include <algorithm>

namespace {

constexpr int kCapLong = 2;
constexpr int kCapWindows = 4;
constexpr int kCapAttributes = 8;
constexpr int kCapResend = 16;
constexpr int kCapMore = 1;

// WHATAMI: the field is meant (32), and the side can stream (8).
constexpr int kWhatamiValid = 32;
constexpr int kWhatamiStream = 8;
constexpr int kWhatamiBinary = 2;

// How long we wait for the other side by default; its own offer overrides it.
constexpr int kOurTimeoutS = 7;

bool prefix_char(unsigned char c)
{
    return (c >= 33 && c <= 62) || (c >= 96 && c <= 126);
}

}  // namespace

KermitInit kermit_local_init(bool reliable_line)
{
    KermitInit init;
    init.maxl = kKermitNormalMax;
    init.timeout_s = kOurTimeoutS;
    init.qbin = 'Y';
    init.check_type = 3;
    init.rept = '~';
    init.long_packets = true;
    init.windows = true;
    init.attributes = true;
    init.resend = true;
    init.window = kKermitMaxWindow;
    init.maxlx = kKermitLongMax;
    init.streaming = reliable_line;
    init.whatami = true;
    return init;
}

std::string kermit_encode_init(const KermitInit &init)
{
    std::string s;
    s.push_back(static_cast<char>(kermit_tochar(init.maxl)));
    s.push_back(static_cast<char>(kermit_tochar(init.timeout_s)));
    s.push_back(static_cast<char>(kermit_tochar(init.npad)));
    s.push_back(static_cast<char>(init.padc ^ 0x40));
    s.push_back(static_cast<char>(kermit_tochar(init.eol)));
    s.push_back(static_cast<char>(init.qctl));
    s.push_back(static_cast<char>(init.qbin));
    s.push_back(static_cast<char>('0' + init.check_type));
    s.push_back(static_cast<char>(init.rept));
    int capas = (init.long_packets ? kCapLong : 0) | (init.windows ? kCapWindows : 0) |
                (init.attributes ? kCapAttributes : 0) | (init.resend ? kCapResend : 0);
    s.push_back(static_cast<char>(kermit_tochar(capas)));
    s.push_back(static_cast<char>(kermit_tochar(init.window)));
    s.push_back(static_cast<char>(kermit_tochar(init.maxlx / 95)));
    s.push_back(static_cast<char>(kermit_tochar(init.maxlx % 95)));
    if (init.whatami) {
        s += "0___";  // no checkpointing
        int whatami = kWhatamiValid | kWhatamiBinary | (init.streaming ? kWhatamiStream : 0);
        s.push_back(static_cast<char>(kermit_tochar(whatami)));
    }
    return s;
}

KermitInit kermit_parse_init(const std::string &data)
{
    KermitInit init;
    init.qbin = 'N';
    const auto at = [&](size_t i) -> int { return i < data.size() ? static_cast<unsigned char>(data[i]) & 0x7F : -1; };
    // Absent or blank fields keep their defaults.
    const auto present = [&](size_t i) { return at(i) > ' '; };
    if (present(0))
        init.maxl = std::clamp(kermit_unchar(at(0)), 10, kKermitNormalMax);
    if (present(1))
        init.timeout_s = std::clamp(kermit_unchar(at(1)), 1, 94);
    if (present(2))
        init.npad = std::clamp(kermit_unchar(at(2)), 0, 94);
    if (at(3) >= 0)
        init.padc = static_cast<unsigned char>(at(3) ^ 0x40);
    if (present(4))
        init.eol = static_cast<unsigned char>(kermit_unchar(at(4)));
    if (present(5) && prefix_char(static_cast<unsigned char>(at(5))))
        init.qctl = static_cast<unsigned char>(at(5));
    if (present(6))
        init.qbin = static_cast<unsigned char>(at(6));
    if (at(7) >= '1' && at(7) <= '3')
        init.check_type = at(7) - '0';
    if (present(8))
        init.rept = static_cast<unsigned char>(at(8));
    size_t i = 9;
    if (present(i)) {
        int capas = kermit_unchar(at(i));
        init.long_packets = (capas & kCapLong) != 0;
        init.windows = (capas & kCapWindows) != 0;
        init.attributes = (capas & kCapAttributes) != 0;
        init.resend = (capas & kCapResend) != 0;
        // Further capability bytes follow while the last bit is set; none of them is used.
        while (at(i) >= 0 && (kermit_unchar(at(i)) & kCapMore))
            ++i;
        ++i;
        if (init.windows && present(i))
            init.window = std::clamp(kermit_unchar(at(i)), 1, kKermitMaxWindow);
        if (init.long_packets) {
            if (present(i + 1) && present(i + 2))
                init.maxlx = std::clamp(kermit_unchar(at(i + 1)) * 95 + kermit_unchar(at(i + 2)), 10, kKermitLongMax);
        }
        // Checkpointing (four characters), then WHATAMI.
        size_t whatami = i + 3 + 4;
        if (at(whatami) >= 0) {
            int w = kermit_unchar(at(whatami));
            init.whatami = (w & kWhatamiValid) != 0;
            init.streaming = init.whatami && (w & kWhatamiStream) != 0;
        }
    }
    return init;
}

KermitParams kermit_negotiate(const KermitInit &ours, const KermitInit &theirs, bool)
{
    KermitParams p;
    p.check_type = ours.check_type == theirs.check_type ? ours.check_type : 1;
    bool long_packets = ours.long_packets && theirs.long_packets;
    p.send_max = long_packets ? std::min(theirs.maxlx, ours.maxlx) : std::min(theirs.maxl, kKermitNormalMax);
    p.peer_timeout_ms = theirs.timeout_s * 1000;
    p.npad = theirs.npad;
    p.padc = theirs.padc;
    p.eol = theirs.eol;
    // The 8th-bit prefix: one side names it and the other agrees ('Y') or names the same.
    unsigned char qbin = 0;
    if (prefix_char(theirs.qbin) && (ours.qbin == 'Y' || ours.qbin == theirs.qbin))
        qbin = theirs.qbin;
    else if (prefix_char(ours.qbin) && (theirs.qbin == 'Y' || theirs.qbin == ours.qbin))
        qbin = ours.qbin;
    p.seven_bit = qbin != 0;
    unsigned char rept = prefix_char(theirs.rept) && theirs.rept == ours.rept ? ours.rept : 0;
    // Bare control characters only where the line carries eight bits, and only to a peer of
    // C-Kermit's generation (its Send-Init has WHATAMI): an older or minimal receiver
    // (U-Boot's loadb) takes only prefixed ones.
    p.send_coding = KermitCoding{ours.qctl, qbin, rept, qbin == 0 && theirs.whatami};
    p.receive_coding = KermitCoding{theirs.qctl, qbin, rept, false};
    // Prefixes that collide leave the later one out.
    if (p.send_coding.rept != 0 && (p.send_coding.rept == p.send_coding.qctl || p.send_coding.rept == qbin))
        p.send_coding.rept = p.receive_coding.rept = 0;
    if (qbin != 0 && (qbin == p.send_coding.qctl || qbin == p.receive_coding.qctl)) {
        p.send_coding.qbin = p.receive_coding.qbin = 0;
        p.seven_bit = false;
        p.send_coding.bare_controls = false;
    }
    p.attributes = ours.attributes && theirs.attributes;
    p.resend = ours.resend && theirs.resend;
    p.window = ours.windows && theirs.windows ? std::min(ours.window, theirs.window) : 1;
    p.streaming = ours.streaming && theirs.streaming;
    return p;
}

bool kermit_reliable_line(const TransferLine &line)
{
    return line.bits_per_second == nullptr ? false : line.bits_per_second() == 0;
}
