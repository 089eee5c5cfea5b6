import Kalvex.Model;
import java.util.Arrays;

/**
 * Models whose compiled code keeps many values waiting while a call is made, through the native
 * library: each compiles, and its compiled run stores what its interpreted run stores, bit for bit.
 * Prints each failed check and exits with status 1 when there was one.
 */
public class WaitingValues {
    static int failures = 0;
    static int checks = 0;

    static void check(boolean ok, String what) {
        ++checks;
        if (!ok) {
            ++failures;
            System.out.println("FAILED " + what);
        }
    }

    /** a[2] + (a[2] + (... + (GRAPH(TIME) (0, 0) (10, 10)))) with n elements waiting. */
    static String overGraph(int n) {
        String e = "GRAPH(TIME) (0, 0) (10, 10)";
        for (int k = 0; k < n; ++k) e = "a[2] + (" + e + ")";
        return e;
    }

    /** pulse(a[2], pulse(a[2], ..., a[2] + 1), a[2] + 1): two elements waiting at each level. */
    static String pulses(int n) {
        String e = "a[3]";
        for (int k = 0; k < n; ++k) e = "pulse(a[2], " + e + ", a[2] + 1)";
        return e;
    }

    static void agree(String name, String v) {
        Model m = new Model();
        check(m.compile("STOPTIME = 2 DT = 0.25 METHOD rk4 a[1..5] = i * 0.5 + TIME v = " + v
                      + " INIT w = 0 FLOW w = v * 0.001 - w"),
                name + " compiles: " + m.emsg);
        int[] stored = {m.findsym("v"), m.findsym("w")};
        int rows = m.run(stored, false, true);
        check(rows == 9, name + " interpreted: " + rows + " rows, " + m.emsg);
        double[][] interpreted = new double[2][rows];
        for (int k = 0; k < 2; ++k) check(m.getdata(stored[k], interpreted[k]), name + " data");
        check(m.run(stored, true, true) == rows, name + " compiled: " + m.emsg);
        for (int k = 0; k < 2; ++k) {
            double[] compiled = new double[rows];
            check(m.getdata(stored[k], compiled), name + " compiled data");
            check(Arrays.equals(interpreted[k], compiled),
                    name + ": compiled " + Arrays.toString(compiled) + ", interpreted "
                            + Arrays.toString(interpreted[k]));
        }
        m.free();
    }

    public static void main(String[] args) {
        agree("32 elements waiting for a GRAPH look-up", overGraph(32));
        agree("40 elements waiting in nested pulses", pulses(20));
        System.out.println(checks + " checks, " + failures + " failed");
        if (failures > 0) System.exit(1);
    }
}
