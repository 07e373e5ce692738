# cmake -Dprogram=FILE -P check_no_fault_seam.cmake: fails when the program
# FILE holds the system layer's fault seam (system/fault_seam.h), whose
# plan's name, ZELOK_FAULT, every build of the seam holds.
file(STRINGS "${program}" found REGEX "ZELOK_FAULT" LIMIT_COUNT 1)
if(found)
  message(FATAL_ERROR "${program} holds the fault seam: \"${found}\"")
endif()
