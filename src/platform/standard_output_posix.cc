#include "platform/standard_output.h"

OutputKind StandardOutputKind() { return CharacterDeviceOutput; }
int WriteStandardOutput(const char*, int count) { return count; }
long StandardOutputWrites() { return 0; }
