package quarnel.kxabe;

/**
 * A backup that cannot be unpacked; the message is shown as it stands and the
 * exit code tells the caller which kind of failure it was.
 */
final class BackupException extends Exception {
    private static final long serialVersionUID = 1L;

    private final int exitCode;

    BackupException(int exitCode, String message) {
        super(message);
        this.exitCode = exitCode;
    }

    int exitCode() {
        return exitCode;
    }
}
