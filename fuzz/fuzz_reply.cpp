// Feeds arbitrary bytes to every reply decoder of the protocol client: none
// may crash, assert, throw or read out of bounds.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "KLReplyDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    KLReply::DecodeAll(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    return 0;
}
