// Stands in for a library that has the format entry but no CreateObject.
extern "C" __attribute__((visibility("default"))) int GetHandlerProperty(int, void*)
{
    return 1;
}
