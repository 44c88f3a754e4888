#include "job/stages.h"

namespace quarnel {

const std::vector<AfterExtractionStage>& AfterExtraction()
{
    static const std::vector<AfterExtractionStage> stages = {
        // Later stages are listed here, in the order they run.
    };
    return stages;
}

} // namespace quarnel
