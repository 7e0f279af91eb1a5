/*
 * Turns the platform hook that withholds acknowledgements on for the object's lifetime, and off
 * again in the destructor.
 */
#include "testsupport/WithheldAcknowledgements.h"

#include "platform/AcknowledgementsHook.h"

namespace testsupport {

WithheldAcknowledgements::WithheldAcknowledgements() { platform_test::withholdAcknowledgements(true); }

WithheldAcknowledgements::~WithheldAcknowledgements() { platform_test::withholdAcknowledgements(false); }

}  // namespace testsupport
