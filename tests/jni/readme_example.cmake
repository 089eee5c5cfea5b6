# The README's Java example, as a reader would use it: the program is taken out of the README,
# compiled against the classes' jar, run with the library's folder on java.library.path, and what it
# prints must begin as the README says it does ("prints `...`" after the program).
# -DREADME=... -DJAR=... -DLIBDIR=... -DWORK=... -DJAVAC=... -DJAVA=...
file(READ ${README} readme)
string(REGEX MATCH "```java\n([^`]*)```" block "${readme}")
if(NOT block)
  message(FATAL_ERROR "the README has no ```java block")
endif()
set(program "${CMAKE_MATCH_1}")
string(REGEX MATCH "public class ([A-Za-z0-9_]+)" found "${program}")
set(class ${CMAKE_MATCH_1})
string(REGEX MATCH "prints `([^`]*)\\.\\.\\.`" found "${readme}")
if(NOT found)
  message(FATAL_ERROR "the README does not say what the example prints")
endif()
set(expected "${CMAKE_MATCH_1}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/${class}.java "${program}")
execute_process(COMMAND ${JAVAC} -cp ${JAR} ${class}.java WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "javac failed on the README's example")
endif()
execute_process(COMMAND ${JAVA} -Xcheck:jni -Djava.library.path=${LIBDIR} -cp ${JAR}:. ${class}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's example ended with ${rc}")
endif()
string(FIND "${out}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "the README's example printed \"${out}\", not \"${expected}...\"")
endif()
