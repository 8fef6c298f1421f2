# Makes the tests' signing key and a trusted key table that holds it, in the form that
# `vorlanta-publish keygen --table` writes them (the private key as PKCS#8 PEM, mode 0600;
# the table as {"<id>":"<raw public key in base64url>"} and a line feed), with the build
# machine's openssl program. For a cross build, whose vorlanta-publish cannot run where it is
# built.
#   cmake -DOPENSSL=<program> -DKEY_ID=<id> -DPRIVATE_KEY=<file> -DTABLE=<file> -P make_test_key.cmake
foreach(setting OPENSSL KEY_ID PRIVATE_KEY TABLE)
  if(NOT ${setting})
    message(FATAL_ERROR "make_test_key.cmake needs -D${setting}=...")
  endif()
endforeach()

file(REMOVE "${PRIVATE_KEY}" "${TABLE}")
execute_process(COMMAND "${OPENSSL}" genpkey -algorithm ED25519 -out "${PRIVATE_KEY}" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${PRIVATE_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
# An Ed25519 public key's DER form ends with the key's 32 bytes.
execute_process(
  COMMAND "${OPENSSL}" pkey -in "${PRIVATE_KEY}" -pubout -outform DER
  COMMAND tail -c 32
  COMMAND "${OPENSSL}" base64 -A
  OUTPUT_VARIABLE public_key
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "+" "-" public_key "${public_key}")
string(REPLACE "/" "_" public_key "${public_key}")
string(REPLACE "=" "" public_key "${public_key}")
string(LENGTH "${public_key}" length)
if(NOT length EQUAL 43)
  message(FATAL_ERROR "make_test_key.cmake: '${public_key}' is not a 32-byte key in base64url")
endif()
file(WRITE "${TABLE}" "{\"${KEY_ID}\":\"${public_key}\"}\n")
