// The library every test program links: the precompiled heavy headers, and the support code of
// tests/support/ that is compiled once for all of them.
