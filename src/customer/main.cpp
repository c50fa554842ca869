// The customer program.
#include "hvlCustomerProgram.h"

int main(int argc, char** argv)
{
    return RunCustomerProgram(argc, argv);
}
