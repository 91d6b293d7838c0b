#pragma once

// How many descriptors the test process has open now (-1 when the host
// cannot tell), so a test can show that nothing leaked.
int OpenDescriptors();

// How many of those are open directories (-1 when the host cannot tell):
// a walk holds one for each directory it has listed and not let go.
int OpenDirectoryDescriptors();
