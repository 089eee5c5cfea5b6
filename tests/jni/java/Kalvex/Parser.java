package Kalvex;

/** Checks and evaluates single expressions without building a model. */
public class Parser {
    static { System.loadLibrary("Kalvex"); }

    public static native Token[] parse(String expr) throws ParseException, Exception;
    public static native double evaluate(String expr) throws ParseException, Exception;
    public static native boolean reserved(String name) throws Exception;
}
