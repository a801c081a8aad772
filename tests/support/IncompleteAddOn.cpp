// A shared object that looks like an add-on but lacks most of the names.
#include <SupportDefs.h>

extern "C" {
__attribute__((visibility("default"))) char translatorName[32] = "Half a translator";
__attribute__((visibility("default"))) int32 translatorVersion = 0x100;
__attribute__((visibility("default"))) int Identify() { return 0; }
}
