// Stands in for a library that has CreateObject but no GetHandlerProperty.
extern "C" __attribute__((visibility("default"))) int CreateObject(const void*, const void*, void** out)
{
    *out = nullptr;
    return 1;
}
