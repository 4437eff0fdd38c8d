# User journeys through the program's real window. Each program isolates itself (its own HOME,
# D-Bus session with a keyring, relay port; see support/journey.h), so they need no resource lock.
zentrova_add_test(tst_journey_first_start LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_nexus LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_key LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_nxm LABEL e2e UI TIMEOUT 90)
# The second start is the real program, built before the journey.
add_dependencies(tst_journey_nxm zentrova)
target_compile_definitions(tst_journey_nxm PRIVATE ZENTROVA_EXE="$<TARGET_FILE:zentrova>")
zentrova_add_test(tst_journey_modpack LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_thunderstore LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_updates LABEL e2e UI TIMEOUT 90)
