# User journeys through the program's real window. Each program isolates itself (its own HOME,
# D-Bus session with a keyring, relay port; see support/journey.h), so they need no resource lock.
zentrova_add_test(tst_journey_first_start LABEL e2e UI TIMEOUT 90)
zentrova_add_test(tst_journey_nexus LABEL e2e UI TIMEOUT 90)
