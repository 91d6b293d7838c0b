#pragma once

// How many descriptors the test process has open now (-1 when the host
// cannot tell), so a test can show that nothing leaked.
int OpenDescriptors();
