// Built when ISA-L is absent: zlib is the inflater.
#include "stream/inflater.h"

namespace quarnel::stream {

std::unique_ptr<Inflater> MakeInflater()
{
    return MakeZlibInflater();
}

} // namespace quarnel::stream
