// The device query's shared object: the query's code, whose references to the store and the
// merge resolve to the bundle's executable, and the one entry point the plug-in looks up.
#include "bundle/device_query_object.h"

OSStatus QVDeviceQueryGetProfilesFromMIB(CustomContext* custom) {
  return GetProfilesFromMIB(custom);
}
