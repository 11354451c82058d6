# Writes FILE.sha256 beside FILE, in the format `sha256sum -c` reads.
file(SHA256 "${FILE}" hash)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${hash}  ${name}\n")
